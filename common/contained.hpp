// The boundary of every exported function of the libraries: nothing thrown inside may reach a C
// caller. Each library passes its own writer of the one line that says so: the transport writes it
// through its log directly, the interface libraries through the transport's exported log.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vxlink {

// The line written under the function's tag when something was thrown inside it.
inline constexpr char kUnexpectedFailure[] = "Unexpected failure inside the library";

// Runs body and returns its status; anything thrown becomes failure, after write_line(tag,
// kUnexpectedFailure).
template <typename Body, typename WriteLine>
std::int32_t contained(const char* tag, std::int32_t failure, WriteLine&& write_line, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    write_line(tag, kUnexpectedFailure);
    return failure;
  }
}

// The line and `bad_param` for a NULL pointer or an impossible size passed by a caller.
template <typename WriteLine>
std::int32_t refused_argument(const char* tag, const char* what, std::int32_t bad_param, WriteLine&& write_line) noexcept {
  char text[512];
  std::snprintf(text, sizeof text, "Invalid argument: %s", what);
  write_line(tag, text);
  return bad_param;
}

}  // namespace vxlink
