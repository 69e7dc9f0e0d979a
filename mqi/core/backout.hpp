// Poison messages: the rule that sends a message backed out too often to a backout queue, shared
// by every backend. A backend backs a message out, asks backout_destination where it goes, checks
// the queue it names with backout_refusal and, when nothing refuses, moves the message in the
// same unit of work as the backout, its descriptor and BackoutCount as they are but for the
// dead-letter header it now carries (core/dead_letter.hpp). A message that cannot move stays
// where it was; log_backout says what happened either way.
#pragma once

#include "mqi/core/backend.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vxlink::mqi {

// The queue a message goes to once backed out from `source` with BackoutCount now `count`:
// source's BOQNAME, else the queue manager's dead-letter queue. Empty when it stays: no
// threshold, threshold not reached, or no queue named (then a log line says so).
std::string backout_destination(const QueueDef& source, MQLONG count, std::string_view dead_letter_queue);

// Why a message of `length` bytes (its dead-letter header included) cannot move to `target` holding `depth` messages (nullptr: no
// such queue): 2085, 2043 (not a local queue), 2053, 2030; MQRC_NONE when it can.
MQLONG backout_refusal(const QueueDef* target, MQLONG depth, std::size_t length) noexcept;

// One line: the message moved (`reason` 0) or stayed on `source` and why.
void log_backout(std::string_view source, std::string_view target, MQLONG count, MQLONG reason) noexcept;

}  // namespace vxlink::mqi
