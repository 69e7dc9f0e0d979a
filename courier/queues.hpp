// The queue table's open and close, as the exported tpOpenQ and tpCloseQ and the transport itself
// (the primary queues of tpInitConn, the alert queue) use them.
#pragma once

#include <cstdint>
#include <string_view>

#include "courier.h"
#include "courier/log.hpp"

namespace vxlink::courier {

// Whether an open action names its queue (2 to 5); actions 0 and 1 open a temporary queue.
inline bool names_its_queue(std::int32_t action) noexcept {
  return action >= TP_OPEN_PRIMARY && action <= TP_OPEN_BY_MODE;
}

struct OpenRequest {
  std::int32_t action;    // TP_OPEN_*; another value is refused with tpBADPARAM
  std::string_view name;  // the queue, for the actions that name it
  std::int32_t mode = 0;  // for TP_OPEN_BY_MODE only
  OwnLines lines = OwnLines::logged;
};

// Finds or assigns the slot of the request's queue and opens it; stores the slot number in slot.
// Returns as tpOpenQ.
std::int32_t open_queue(const OpenRequest& request, std::int32_t& slot) noexcept;

// Closes the queue of a slot. Returns as tpCloseQ.
std::int32_t close_queue(std::int32_t slot) noexcept;

}  // namespace vxlink::courier
