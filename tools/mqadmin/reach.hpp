// Why a queue manager cannot be reached, as its backend tells it (Backend::diagnose), for the admin
// tool and the monitor alike: the reason code alone (2059) tells missing, stopped and not ours
// apart no better than a shrug.
#pragma once

#include "mqi/core/backend.hpp"

#include <mqi.h>

#include <string>

namespace vxlink::mqadmin {

using Unreachable = mqi::Unreachable;

// `qmgr` (a valid name) could not be reached with `reason`: what the configured backend can tell
// more (the embedded one, from its store), else nothing.
Unreachable why_unreachable(const std::string& qmgr, MQLONG reason);

// The directory of queue manager `qmgr` on this machine; "" on a backend that keeps it elsewhere.
std::string store_location(const std::string& qmgr);

}  // namespace vxlink::mqadmin
