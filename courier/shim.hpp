// The boundary of every exported function: nothing thrown inside may reach a C caller.
#pragma once

#include <cstdint>

#include "courier.h"
#include "log.hpp"

namespace vxlink::courier {

// Runs body and returns its status; anything thrown becomes tpFAILURE and one log line under tag.
template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    write_log(tag, kError, 0, "Unexpected failure inside the library");
    return tpFAILURE;
  }
}

// The log line for a NULL pointer or an impossible size passed by a caller.
inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  log_f(tag, kError, 0, "Invalid argument: %s", what);
  return tpBADPARAM;
}

}  // namespace vxlink::courier
