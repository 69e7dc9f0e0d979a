// The boundary of courier's exported functions: nothing thrown inside may reach a C caller, and the
// line that says so is written with the log's own writer, never through an exported entry point.
#pragma once

#include <cstdint>

#include "common/contained.hpp"
#include "courier.h"
#include "courier/log.hpp"

namespace vxlink::courier {

inline void boundary_line(const char* tag, const char* text) noexcept { write_log(tag, kError, 0, text); }

template <typename Body>
std::int32_t guarded(const char* tag, Body&& body) noexcept { return contained(tag, tpFAILURE, boundary_line, body); }

inline std::int32_t bad_argument(const char* tag, const char* what) noexcept {
  return refused_argument(tag, what, tpBADPARAM, boundary_line);
}

}  // namespace vxlink::courier
