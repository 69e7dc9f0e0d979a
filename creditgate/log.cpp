/*
 * Writes the interface's log lines through tpLogInfo: formatted lines and bad-argument lines both
 * pass through log_text, which makes the transport call.
 */
#include "log.hpp"

#include <cstdarg>
#include <cstdio>

namespace vxlink::creditgate {

void log_text(const char* tag, std::int32_t msgClass, std::int32_t action, const char* text) noexcept {
  tpLogInfo(text, tag, msgClass, action, 0, 0, 0);
}

void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept {
  // Longer lines are cut to 511 characters plus the terminator.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_text(tag, msgClass, action, text);
}

std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  log_f(tag, kError, 0, "Invalid argument: %s", what);
  return tpBADPARAM;
}

}  // namespace vxlink::creditgate
