// The boundary of courier's exported functions: nothing thrown inside may reach a C caller, and the
// line that says so is written with the log's own writer, never through an exported entry point.
#pragma once

#include <cstdint>

#include "contained.hpp"
#include "courier.h"
#include "log.hpp"

namespace vxlink::courier {

// Runs body and returns its status; anything thrown becomes tpFAILURE and one log line under tag.
template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept {
  return contained(tag, tpFAILURE, [](const char* t, const char* text) { write_log(t, kError, 0, text); }, body);
}

// The log line for a NULL pointer or an impossible size passed by a caller.
inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  log_f(tag, kError, 0, "Invalid argument: %s", what);
  return tpBADPARAM;
}

}  // namespace vxlink::courier
