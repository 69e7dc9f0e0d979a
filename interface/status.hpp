// The one table of status codes: value, name and meaning. The log, the tools and the tests read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxlink {

struct StatusInfo {
  std::int32_t code;
  std::string_view name;
  std::string_view text;
};

std::span<const StatusInfo> status_table() noexcept;

// Name and meaning of a code; unknown codes give "UNKNOWN" and "unknown status".
std::string_view status_name(std::int32_t code) noexcept;
std::string_view status_text(std::int32_t code) noexcept;

}  // namespace vxlink
