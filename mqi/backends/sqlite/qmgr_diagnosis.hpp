// What the store's files tell the admin tool and the monitor about the embedded queue managers:
// which there are, and why one cannot be reached (missing, stopped, or not this user's to open),
// with the path and what to do, since the reason code alone (2059) tells them apart no better
// than a shrug.
#pragma once

#include "mqi/core/backend.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::sqlite {

// The directory of queue manager `qmgr` under the store root, whether or not it exists.
std::string qmgr_directory(std::string_view qmgr);

// The queue managers in the store root, sorted: the directories holding a database. Reasons:
// 2059 (no store root, why.missing), 2102 (the root cannot be read); `why` says which and where.
MQLONG list_store(std::vector<std::string>& out, Unreachable& why);

// Why `qmgr` could not be reached with `reason`, from its files; `backend` tells whether a
// queue manager that is there is stopped.
Unreachable diagnose_store(Backend& backend, std::string_view qmgr, MQLONG reason);

}  // namespace vxlink::mqi::sqlite
