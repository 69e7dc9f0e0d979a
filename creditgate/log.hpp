// Log lines of the limit interface, written through the transport's log (class, action and tag as
// the transport's log calls take them), and the boundary that keeps exceptions inside.
#pragma once

#include <cstdint>

#include "courier.h"

namespace vxlink::creditgate {

inline constexpr std::int32_t kError = 0;
inline constexpr std::int32_t kInfo = 1;
inline constexpr std::int32_t kWarning = 2;
inline constexpr std::int32_t kState = 3;

// Logs one line; the formatted text is cut at 511 characters.
void log_text(const char* tag, std::int32_t msgClass, std::int32_t action, const char* text) noexcept;
void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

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

// The line and status for a NULL pointer or an impossible size passed by a caller.
std::int32_t bad_argument(const char* tag, const char* what) noexcept;

}  // namespace vxlink::creditgate
