// The put path: one message, header and body, on a queue of the table or on the reply-to queue of
// the last message read. tpSendMsg and tpReplyMsg fill a request from the attributes of the next
// put; the alert and statistics senders fill their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "courier.h"
#include "courier/log.hpp"
#include "mqi.h"

namespace vxlink::courier {

struct PutRequest {
  std::optional<std::int32_t> slot;  // a slot of the queue table; none: the last message's reply-to queue
  bool persistent;    // under syncpoint and committed at once; else outside syncpoint
  bool urgent;        // priority 1, else 0
  MQLONG msgType;
  const vxHeader& header;
  const char* body;  // bodySize bytes; NULL only when a caller passed it (refused when bodySize > 0)
  std::int32_t bodySize;
  OwnLines lines = OwnLines::logged;
};

// Lays header and body out in room, the first bytes of which hold the message (no more than the
// maximum message size and the send buffer hold), and puts it. Returns as tpSendMsg.
std::int32_t put_message(const PutRequest& request, std::span<char> room);

}  // namespace vxlink::courier
