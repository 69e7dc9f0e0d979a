// Which gets passed over a message ahead of the one they returned, in O((n + q) log n): a sweep
// over time keeps, for each message, the end of the free interval it is in (the latest one begun),
// in one max tree per priority ordered by commit time. A get (begin s, end e) passed over X when
// X's free interval began before s and ends after e.
#pragma once

#include "tests/mqi/torture/records.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace torture {

struct OrderMessage {
  int priority = 0;          // 0-9
  Nanos commit_begin = 0;    // its unit's MQCMIT
  Nanos commit_end = 0;
  std::size_t unit_first = 0;  // index of the first message of its unit (units are contiguous)
};

// The message was on the queue and held by nobody all through (after, before), ends excluded.
struct FreeInterval {
  Nanos after = 0;
  Nanos before = 0;
  std::size_t message = 0;
};

struct OrderQuery {
  Nanos begin = 0;
  Nanos end = 0;
  std::size_t message = 0;  // what the get returned
};

struct OrderFault {
  std::size_t query = 0;
  std::size_t ahead = 0;  // a message it passed over
  Nanos free_after = 0;   // and its free interval
  Nanos free_before = 0;
  bool by_priority = false;  // else by arrival
};

// At most one fault by priority and one by arrival per query.
std::vector<OrderFault> find_order_faults(std::span<const OrderMessage> messages, std::vector<FreeInterval> free,
                                          std::span<const OrderQuery> queries);

}  // namespace torture
