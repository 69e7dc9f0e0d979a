// Log lines of the interface libraries, written through the transport's log, and the boundary of
// their exported functions. Header-only: only libraries that link the transport use it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "courier.h"

namespace vxlink::interface_log {

// Message classes of the log.
inline constexpr std::int32_t kError = 0;
inline constexpr std::int32_t kInfo = 1;
inline constexpr std::int32_t kWarning = 2;
inline constexpr std::int32_t kState = 3;

inline void log_text(const char* tag, std::int32_t msgClass, std::int32_t action, const char* text) noexcept {
  tpLogInfo(text, tag, msgClass, action, 0, 0, 0);
}

// Formats one entry, cut at 511 characters, and hands it to the transport's log.
inline void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));
inline void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_text(tag, msgClass, action, text);
}

// Runs body and returns its status; anything thrown becomes tpFAILURE and one log line.
template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    log_text(tag, kError, 0, "Unexpected failure inside the library");
    return tpFAILURE;
  }
}

// The line and status for a NULL pointer or a text too long for its field.
inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  log_f(tag, kError, 0, "Invalid argument: %s", what);
  return tpBADPARAM;
}

}  // namespace vxlink::interface_log
