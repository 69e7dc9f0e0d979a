// Any bytes as a message on the alert queue, decoded as the admin tool's decode does, as text and
// as JSON. It is described or refused with a reason, never read past its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tools/mqadmin/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past the message is seen.
  auto copy = std::make_unique<char[]>(size);
  std::copy(data, data + size, copy.get());
  for (const bool json : {false, true}) {
    std::string error;
    const auto text = vxlink::mqadmin::describe_monitor_record(std::span<const char>(copy.get(), size), json, error);
    if (!text && error.empty()) __builtin_trap();
  }
  return 0;
}
