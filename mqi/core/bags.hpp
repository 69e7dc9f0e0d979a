// Administration bags: lists of (selector, value) items behind integer handles, and the
// inquire-queue command answered from a Session. Shared by every backend; the C shims in api/
// check pointers and call these. Every function returns a reason code; the handle table is safe
// to use from several threads.
#pragma once

#include "mqi/core/backend.hpp"

#include <string>
#include <string_view>

namespace vxlink::mqi {

MQLONG create_bag(MQLONG options, MQHBAG& out);
// Deletes a bag made by create_bag and the result bags nested in it. 2320, 2322.
MQLONG delete_bag(MQHBAG bag);

MQLONG add_string(MQHBAG bag, MQLONG selector, std::string_view value);
MQLONG add_integer(MQHBAG bag, MQLONG selector, MQLONG value);
MQLONG add_inquiry(MQHBAG bag, MQLONG selector);

MQLONG count_items(MQHBAG bag, MQLONG selector, MQLONG& count);
MQLONG inquire_bag(MQHBAG bag, MQLONG selector, MQLONG index, MQHBAG& out);
MQLONG inquire_string(MQHBAG bag, MQLONG selector, MQLONG index, std::string& out);
MQLONG inquire_integer(MQHBAG bag, MQLONG selector, MQLONG index, MQLONG& out);

// mqExecute: runs `command` (only MQCMD_INQUIRE_Q) with the request in `admin` against `session`
// and fills `response`. Returns 0, 3008 (the nested bag holds the failure), or a bag or argument
// reason (2320, 2326, 2300, 2046, 2309).
MQLONG execute(Session& session, MQLONG command, MQHBAG options, MQHBAG admin, MQHBAG response,
               MQHOBJ admin_queue, MQHOBJ response_queue);

}  // namespace vxlink::mqi
