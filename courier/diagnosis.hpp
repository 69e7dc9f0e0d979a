// The line that follows a failed connect or open in the log: what the reason means, which queue
// manager was asked and where it lives, so that the entry points at the fix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vxlink::courier {

// Where the queue-manager client looks for `qmgr`: the broker URL of MQI_SERVER with its password
// masked, else the queue manager's directory under MQI_STORE_DIR (default
// ${XDG_STATE_HOME:-$HOME/.local/state}/mqi), the same rule the client applies.
std::string store_location(std::string_view qmgr);

// Logs "Reason %ld:[text] Queue manager:[%s] Store:[%s]" under `tag` (class 0, action 0).
void log_failure_context(const char* tag, std::int32_t reason);

}  // namespace vxlink::courier
