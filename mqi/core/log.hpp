// Diagnostics of the client library: one line on standard error per fault of the store or the
// configuration that the reason code alone does not explain (which file, which system error).
// Silenced with MQI_QUIET=1.
#pragma once

#include <mqi.h>

#include <string_view>

namespace vxlink::mqi {

void log_line(std::string_view text, std::string_view detail = {}) noexcept;

// Inside a catch block: logs what was thrown (no exception is ever meant to reach the boundary)
// and returns 2195.
MQLONG unexpected_error() noexcept;

}  // namespace vxlink::mqi
