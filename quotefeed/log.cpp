// Log lines of the FX-rate interface, written through the transport's log.
#include "log.hpp"

#include <cstdarg>
#include <cstdio>

namespace vxlink::quotefeed {

void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  tpLogInfo(text, tag, msgClass, action, 0, 0, 0);
}

}  // namespace vxlink::quotefeed
