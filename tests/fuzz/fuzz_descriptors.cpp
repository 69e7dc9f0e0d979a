// Any bytes as every descriptor file of the limit interface, loaded into every table, and every
// format over records filled from the same bytes into an output buffer of a size the input
// chooses. A format never writes past its size, and what it gives as a body reads back through
// the record mapping.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "creditgate/content/descriptors.hpp"
#include "creditgate/content/formats.hpp"
#include "fieldmap.h"
#include "tests/fuzz/limit_records.hpp"
#include "creditgate/operations/state.hpp"
#include "tests/fuzz/scratch.hpp"

namespace {

using namespace vxlink::fuzz;

using Format = std::int32_t (*)(std::int32_t, char*, std::int32_t);

// A successful format gave a whole body: it parses, and every field it holds is delivered.
void reads_back(const char* body) {
  if (body[0] == '\0') return;
  if (dmStartParse(body) != DM_SUCCESS || dmParseMsg() != DM_SUCCESS) __builtin_trap();
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  std::int32_t status;
  while ((status = dmGetNextField(state, name, value)) == DM_SUCCESS) {
  }
  if (status != DM_NOMORE) __builtin_trap();
  dmEndParse();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fresh_transport();
  const std::int32_t outSize = 1 + ((data[0] << 8 | data[1]) % LIM_MSG_SIZE);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (const cg::DescFile& desc : cg::descriptor_files()) write_scratch(std::string(desc.file), bytes);
  // The loader reads the working directory; the fuzzer's own paths may be relative to the one
  // it was started in, so that one is entered again afterwards.
  static const int started = open(".", O_RDONLY | O_DIRECTORY);
  if (started < 0 || chdir(scratch_dir().c_str()) != 0) __builtin_trap();
  for (std::int32_t role = 1; role <= 4; ++role)
    if (cg::load_role_descriptors(role) != tpSUCCESS) __builtin_trap();
  if (fchdir(started) != 0) __builtin_trap();
  for (const cg::DescFile& desc : cg::descriptor_files())
    for (const cg::LimFieldDesc& slot : cg::descriptor_slots(desc.table))
      if (slot.name[16] != '\0' || slot.end != '\0') __builtin_trap();

  Values values(bytes);
  fill_records(values, data[0] % 4);
  const Format formats[] = {apbsFormatFacQuery, apbsFormatCRIssue,  apbsFormatCRAmend,  apbsFormatCRActivate,
                            apbsFormatCRDelete, apbsFormatTranResp, apbsFormatQueryResp, cg::format_fac_iss,
                            cg::format_fac_amd, cg::format_ibs_fac_iss, cg::format_ibs_fac_out};
  for (const Format format : formats) {
    auto out = std::make_unique<char[]>(static_cast<std::size_t>(outSize));
    const std::int32_t status = format(LIM_FORMAT_XML, out.get(), outSize);
    if (strnlen(out.get(), outSize) == static_cast<std::size_t>(outSize)) __builtin_trap();
    if (status == tpSUCCESS) reads_back(out.get());
  }
  return 0;
}
