// What every client and server operation does before its work: attach on first use (reset, the
// initialization file, the role's attach) and mark the interface attached; and the local date and
// time the operations stamp into records.
#pragma once

#include <cstdint>
#include <span>

#include "creditgate/operations/lifecycle.hpp"

namespace vxlink::creditgate {

struct FirstUse {
  const char* tag;
  std::int32_t action;       // action code of the "Starting" and "Successfull" lines
  Role role;
  const char* failureTag;    // of the line for a failed attach
  const char* failureText;
};

// Returns tpSUCCESS when attached (before or now); the status of the initialization file reader
// (no further line) or of the attach (after the failure line) otherwise.
std::int32_t first_use(const FirstUse& use);

// The current local date as MMDDYYYY and time as hh:mm:ss, stored into a field.
void stamp_date(std::span<char> field);
void stamp_time(std::span<char> field);

}  // namespace vxlink::creditgate
