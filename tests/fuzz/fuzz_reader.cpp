// Any bytes as a body: the reader must refuse or deliver, never crash, hang, or write past the
// callers' buffers (allocated at their exact sizes so that AddressSanitizer sees one byte over).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fieldmap.h"
#include "fieldmap/reader.hpp"
#include "fieldmap/shared_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  vxlink::fieldmap::Reader reader;
  reader.take(bytes);
  if (reader.parse().ok()) {
    for (const auto& field : reader.fields())
      if (!vxlink::fieldmap::is_name(field.name)) __builtin_trap();
  } else if (!reader.fields().empty()) {
    __builtin_trap();  // all or nothing
  }

  const std::string body(bytes);  // the C calls read up to the first NUL
  dmStartParse(body.c_str());
  const std::int32_t parsed = dmParseMsg();
  auto state = std::make_unique<char[]>(DM_STATE_SIZE);
  auto name = std::make_unique<char[]>(DM_NAME_MAX + 1);
  auto value = std::make_unique<char[]>(DM_VALUE_MAX + 1);
  state[0] = '\0';
  std::int32_t status;
  std::size_t delivered = 0;
  while ((status = dmGetNextField(state.get(), name.get(), value.get())) == DM_SUCCESS) ++delivered;
  if (parsed != DM_SUCCESS && delivered != 0) __builtin_trap();
  if (parsed == DM_SUCCESS && status != DM_NOMORE) __builtin_trap();
  dmEndParse();
  return 0;
}
