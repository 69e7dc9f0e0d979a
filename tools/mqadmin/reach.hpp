// Why an embedded queue manager cannot be reached, told from its store, for the admin tool and
// the monitor alike: the reason code alone (2059) tells missing, stopped and not ours apart no
// better than a shrug.
#pragma once

#include <mqi.h>

#include <string>

namespace vxlink::mqadmin {

struct Unreachable {
  std::string text;  // what the store shows, with the path and what to do; empty: nothing
  bool stopped = false;
  bool missing = false;
};

// `qmgr` (a valid name) could not be reached with `reason`: what the store shows when the
// backend is the embedded one, else nothing.
Unreachable why_unreachable(const std::string& qmgr, MQLONG reason);

// The directory of the embedded queue manager `qmgr`; "" on another backend.
std::string store_location(const std::string& qmgr);

}  // namespace vxlink::mqadmin
