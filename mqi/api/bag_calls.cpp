// The exported administration-bag calls: pointer checks, then the bag table of core/.
#include "mqi/api/guard.hpp"
#include "mqi/core/bags.hpp"

#include "common/bounded.hpp"

#include <algorithm>

using namespace vxlink;
using namespace vxlink::mqi;

extern "C" {

// The bag handle is checked inside the guarded body, so a null pointer comes back as a reason code
// like any other failure.
MQI_API void mqCreateBag(MQLONG options, MQHBAG* bag, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return bag ? create_bag(options, *bag) : MQRC_HBAG_ERROR; });
}

MQI_API void mqDeleteBag(MQHBAG* bag, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!bag) return MQRC_HBAG_ERROR;
    MQLONG reason = delete_bag(*bag);
    // The caller's handle is overwritten only after a successful delete; after a refusal it keeps
    // its value.
    if (reason == MQRC_NONE) *bag = MQHB_UNUSABLE_HBAG;
    return reason;
  });
}

MQI_API void mqAddString(MQHBAG bag, MQLONG selector, MQLONG length, const MQCHAR* buffer, MQLONG* cc,
                         MQLONG* rc) {
  guarded(cc, rc, [&] {
    // MQBL_NULL_TERMINATED is -1 and the only negative length let through. A null buffer passes
    // only with length 0, which adds an empty string, so the terminator scan below never starts
    // from a null pointer.
    if (length < MQBL_NULL_TERMINATED) return MQRC_BUFFER_LENGTH_ERROR;
    if (!buffer && length != 0) return MQRC_BUFFER_ERROR;
    std::string_view value = length == MQBL_NULL_TERMINATED
                                 ? bounded_view(buffer, 1 << 16)
                                 : std::string_view(buffer, static_cast<std::size_t>(length));
    return add_string(bag, selector, value);
  });
}

MQI_API void mqAddInteger(MQHBAG bag, MQLONG selector, MQLONG value, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return add_integer(bag, selector, value); });
}

MQI_API void mqAddInquiry(MQHBAG bag, MQLONG selector, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return add_inquiry(bag, selector); });
}

MQI_API void mqExecute(MQHCONN hconn, MQLONG command, MQHBAG options, MQHBAG admin, MQHBAG response,
                       MQHOBJ admin_queue, MQHOBJ response_queue, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    // The connection is held for the whole command, so another call on the same handle meanwhile
    // gets MQRC_CALL_IN_PROGRESS.
    return on_connection(hconn, [&](Connection& conn) {
      return execute(*conn.session, command, options, admin, response, admin_queue, response_queue);
    });
  });
}

MQI_API void mqCountItems(MQHBAG bag, MQLONG selector, MQLONG* count, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    // Counting into a local leaves *count untouched on failure. A null count is accepted, and the
    // caller then learns only the reason.
    MQLONG n = 0;
    MQLONG reason = count_items(bag, selector, n);
    if (reason == MQRC_NONE && count) *count = n;
    return reason;
  });
}

MQI_API void mqInquireBag(MQHBAG bag, MQLONG selector, MQLONG index, MQHBAG* value, MQLONG* cc,
                          MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!value) return MQRC_HBAG_ERROR;
    return inquire_bag(bag, selector, index, *value);
  });
}

// Fetches the whole text first and then fits it to the buffer. A text of 10 characters in a buffer
// of 4 delivers 4 without a terminator, sets string_length to 10 and returns
// MQRC_STRING_TRUNCATED; a text of 3 in a buffer of 8 is followed by 5 zero bytes.
MQI_API void mqInquireString(MQHBAG bag, MQLONG selector, MQLONG index, MQLONG length, MQCHAR* buffer,
                             MQLONG* string_length, MQLONG* ccsid, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (length < 0) return MQRC_BUFFER_LENGTH_ERROR;
    if (!buffer && length > 0) return MQRC_BUFFER_ERROR;
    std::string text;
    MQLONG reason = inquire_string(bag, selector, index, text);
    if (reason != MQRC_NONE) return reason;
    std::size_t width = static_cast<std::size_t>(length);
    std::size_t copied = std::min(text.size(), width);
    // With length 0 the buffer may be null and must not be touched; such a call still reports the
    // length needed.
    if (width > 0) {
      std::memcpy(buffer, text.data(), copied);
      std::memset(buffer + copied, 0, width - copied);
    }
    // The full length, not the copied one, so that a caller can size a second attempt.
    if (string_length) *string_length = static_cast<MQLONG>(text.size());
    if (ccsid) *ccsid = MQCCSI_Q_MGR;
    return copied < text.size() ? MQRC_STRING_TRUNCATED : MQRC_NONE;
  });
}

MQI_API void mqInquireInteger(MQHBAG bag, MQLONG selector, MQLONG index, MQLONG* value, MQLONG* cc,
                              MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!value) return MQRC_BUFFER_ERROR;
    return inquire_integer(bag, selector, index, *value);
  });
}

}  // extern "C"
