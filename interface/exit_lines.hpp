// The lines an interface writes when it detaches, one table row per reason the caller gives.
#pragma once

#include <cstdint>
#include <span>

namespace vxlink::interfaces {

// Where the state line (class 3, same text and action) stands beside a reason's own line.
enum class StateLine { none, after, before };

struct ExitLine {
  std::int32_t reason;
  const char* text;
  std::int32_t msgClass;
  std::int32_t action;
  StateLine stateLine;
};

// Logs the lines of reason under tag; the last row of lines stands for every reason not listed.
void log_exit(const char* tag, std::span<const ExitLine> lines, std::int32_t reason) noexcept;

}  // namespace vxlink::interfaces
