// The one table of status codes: value, name and meaning. The log, the tools and the tests read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/code_table.hpp"

namespace vxlink {

using StatusInfo = CodeInfo<std::int32_t>;

std::span<const StatusInfo> status_table() noexcept;

// Name and meaning of a code; unknown codes give "UNKNOWN" and "unknown status".
std::string_view status_name(std::int32_t code) noexcept;
std::string_view status_text(std::int32_t code) noexcept;

}  // namespace vxlink
