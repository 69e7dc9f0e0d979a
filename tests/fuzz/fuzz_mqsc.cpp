// Any bytes as a script of the admin tool's command language: split into statements and each
// parsed. Nothing may crash or hang, and a statement is either a command or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/mqadmin/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  for (const auto& statement : vxlink::mqadmin::split_statements(script)) {
    std::string error;
    const auto command = vxlink::mqadmin::parse_command(statement.text, error);
    if (!command && error.empty()) __builtin_trap();
  }
  return 0;
}
