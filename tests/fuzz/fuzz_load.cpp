// Any bytes as a file for `mqadmin load`: the dump reader either refuses it with a reason or
// returns messages that, written again, give back the very same bytes (a load puts back exactly
// what a dump wrote, and nothing else passes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/mqadmin/dump.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto messages = vxlink::mqadmin::decode_dump(file, error);
  if (!messages) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (vxlink::mqadmin::encode_dump(*messages) != file) __builtin_trap();
  return 0;
}
