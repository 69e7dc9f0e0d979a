// The one table of completion and reason codes of mqi: code, name and meaning. mqadmin, the tests
// and the log lines read it.
#pragma once

#include <mqi.h>

#include <span>
#include <string_view>

#include "common/code_table.hpp"

namespace vxlink::mqi {

using ReasonInfo = CodeInfo<MQLONG>;

std::span<const ReasonInfo> reason_table() noexcept;

// Name and meaning of a reason; unknown codes give "MQRC_UNKNOWN" and "unknown reason".
std::string_view reason_name(MQLONG reason) noexcept;
std::string_view reason_text(MQLONG reason) noexcept;

// The completion code that goes with a reason: 0 for none, 1 for the warnings, else 2.
MQLONG completion_of(MQLONG reason) noexcept;

}  // namespace vxlink::mqi
