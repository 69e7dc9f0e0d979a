/*
 * Writes a prefixed line to standard error unless the environment silences it.
 */
#include "core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vxlink::mqi {

void log_line(std::string_view text, std::string_view detail) noexcept {
  const char* quiet = std::getenv("MQI_QUIET");
  if (quiet && std::strcmp(quiet, "1") == 0) return;
  // The views may lack a terminator, so explicit lengths bound them.
  std::fprintf(stderr, "mqi: %.*s%s%.*s\n", static_cast<int>(text.size()), text.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
}

}  // namespace vxlink::mqi
