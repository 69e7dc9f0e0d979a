// Log lines of the interface libraries, written through the transport's log, and the boundary of
// their exported functions.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "common/contained.hpp"
#include "courier.h"

namespace vxlink::interfaces {

// Operators' monitors match the log's texts byte for byte, so some wording of the interface
// libraries that looks wrong stays as it is, on purpose: the trailing blanks of the tags
// "apSendFXRate " (quotefeed/exchange.cpp), "OpenPrimQ fxrate " (quotefeed/lifecycle.cpp) and
// "apbsSndLimitReq " (creditgate/operations/transport.cpp), and "Message to large when attempting
// to send Msg#:[%d] to %s" (transport.cpp).

// Message classes of the log.
inline constexpr std::int32_t kError = TP_CLASS_ERROR;
inline constexpr std::int32_t kInfo = TP_CLASS_INFO;
inline constexpr std::int32_t kWarning = TP_CLASS_WARNING;
inline constexpr std::int32_t kState = TP_CLASS_STATE;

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

// The boundary of the exported functions (contained.hpp), its lines through the transport's log.
inline void boundary_line(const char* tag, const char* text) noexcept { log_text(tag, kError, 0, text); }

template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept { return contained(tag, tpFAILURE, boundary_line, body); }

inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  return refused_argument(tag, what, tpBADPARAM, boundary_line);
}

}  // namespace vxlink::interfaces
