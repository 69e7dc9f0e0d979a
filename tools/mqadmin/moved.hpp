// A message the queue manager moved to a backout or dead-letter queue, as mqadmin and the
// monitor show it: the dead-letter header in front of its body (mqi.h's MQDLH) on one line.
#pragma once

#include <mqi.h>

#include <optional>
#include <string>
#include <string_view>

namespace vxlink::mqadmin {

// The dead-letter header of `body`, when `md` says it carries one and it is whole.
std::optional<MQDLH> dead_letter_of(const MQMD& md, std::string_view body);

// DEADLETTER(QUEUE('..') QMGR('..') REASON(n) TEXT('..') MOVED(time) BY('..')).
std::string describe_dead_letter(const MQDLH& h);

}  // namespace vxlink::mqadmin
