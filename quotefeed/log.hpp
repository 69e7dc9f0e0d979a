// Log lines of the FX-rate interface, written through the transport's log.
#pragma once

#include <cstdint>

#include "courier.h"

namespace vxlink::quotefeed {

// Message classes of the log.
inline constexpr std::int32_t kError = 0, kInfo = 1, kWarning = 2, kState = 3;

// Formats one entry (cut at 511 characters) and hands it to tpLogInfo.
void log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

// The boundary of every exported function: anything thrown inside becomes tpFAILURE and a line.
template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    log_f(tag, kError, 0, "Unexpected failure inside the library");
    return tpFAILURE;
  }
}

// The line and status for a NULL pointer or a text too long for its field.
inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  log_f(tag, kError, 0, "Invalid argument: %s", what);
  return tpBADPARAM;
}

}  // namespace vxlink::quotefeed
