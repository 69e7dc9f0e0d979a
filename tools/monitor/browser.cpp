/*
 * Opens a queue for browsing over a kept session, reads up to a requested number of messages from
 * its front through one fixed buffer, and turns each into display text. A dead-letter header is
 * peeled off first; the rest is tried as a monitor record, then as an optional application header
 * followed by text. The session is made on first use, dropped when opening reports a lost
 * connection, and disconnected by the destructor. No lock guards it, so calls on one object must
 * not overlap.
 */
#include "tools/monitor/browser.hpp"

#include "tools/mqadmin/decode.hpp"
#include "tools/mqadmin/header.hpp"
#include "tools/mqadmin/moved.hpp"
#include "tools/mqadmin/text.hpp"

#include "courier.h"
#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

#include <cstdio>

namespace vxlink::monitor {
namespace {

// "YYYYMMDD" and "HHMMSSTH" as one time; what is no date shows as it is.
std::string put_time(const MQMD& md) {
  const std::string_view d(md.PutDate, sizeof md.PutDate), t(md.PutTime, sizeof md.PutTime);
  // Of the time only the first six digits are tested and shown; the hundredths are dropped.
  if (d.find_first_not_of("0123456789") != std::string_view::npos || t.substr(0, 6).find_first_not_of("0123456789") != std::string_view::npos)
    return mqadmin::terminal_text(std::string(d) + " " + std::string(t));
  return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2)) + " " +
         std::string(t.substr(0, 2)) + ":" + std::string(t.substr(2, 2)) + ":" + std::string(t.substr(4, 2));
}

std::string describe(std::string_view what, MQLONG reason) {
  return std::string(what) + ": MQRC " + std::to_string(reason) + " (" + std::string(mqi::reason_text(reason)) + ")";
}

}  // namespace

QueueBrowser::~QueueBrowser() {
  if (session_) session_->disconnect();
}

bool QueueBrowser::first(const std::string& queue, std::size_t count, std::vector<ShownMessage>& out,
                         std::string& error) {
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend) {
    error = describe("connect " + qmgr_, MQRC_Q_MGR_NOT_AVAILABLE);
    return false;
  }
  if (!session_)
    if (MQLONG rc = backend->connect(qmgr_, session_)) {
      // A failed connect must leave session_ null, or the next call would skip connecting.
      session_.reset();
      error = describe("connect " + qmgr_, rc);
      return false;
    }
  mqi::OpenedQueue q;
  if (MQLONG rc = session_->open(queue, "", 0, false, true, q)) {
    error = describe("browse " + queue, rc);
    // Only a lost connection costs the session; after any other open error the next call reuses
    // it.
    if (rc == MQRC_CONNECTION_BROKEN || rc == MQRC_Q_MGR_NOT_AVAILABLE) {
      session_->disconnect();
      session_.reset();
    }
    return false;
  }
  std::vector<std::byte> buffer(kShownBytes);
  MQLONG rc = MQRC_NONE;
  for (std::size_t n = 0; n < count; ++n) {
    MQMD md = {MQMD_DEFAULT};
    mqi::GetRequest req;
    // The first get puts the browse cursor at the front, later ones step it on.
    req.browse_first = n == 0;
    req.browse_next = n != 0;
    req.accept_truncated = true;
    MQLONG length = 0;
    rc = session_->get(q.id, md, req, buffer, length);
    // Running out of messages is success: the caller simply gets fewer than count.
    if (rc == MQRC_NO_MSG_AVAILABLE) {
      rc = MQRC_NONE;
      break;
    }
    if (rc != MQRC_NONE && rc != MQRC_TRUNCATED_MSG_ACCEPTED) break;
    // A truncated message counts as read, so its reason must not reach the check after the loop.
    rc = MQRC_NONE;
    // length is that of the whole message: 5000 gives held 2048 and sets cut, 300 gives held 300.
    const std::size_t held = std::min(buffer.size(), static_cast<std::size_t>(length));
    const std::span<const char> bytes(reinterpret_cast<const char*>(buffer.data()), held);
    ShownMessage m{.msgid = mqadmin::hex_digits(md.MsgId, sizeof md.MsgId), .put = put_time(md), .priority = md.Priority,
                   .persistence = md.Persistence, .backout_count = md.BackoutCount, .length = length,
                   .origin = {}, .header = {}, .body = {}, .cut = held < static_cast<std::size_t>(length)};
    std::string_view body(bytes.data(), bytes.size());
    if (auto moved = mqadmin::dead_letter_of(md, body)) {
      m.origin = mqadmin::describe_dead_letter(*moved);
      body.remove_prefix(sizeof *moved);
    }
    std::string ignored;
    // A cut message is not tried as a record, since its end is not in the buffer; it is shown as
    // text instead.
    if (auto record = m.cut ? std::nullopt : mqadmin::describe_monitor_record(std::span(body.data(), body.size()), false, ignored)) {
      m.body = *record;
    } else {
      if (auto h = mqadmin::read_header(std::span(body.data(), body.size()))) {
        m.header = mqadmin::describe_header(*h);
        body.remove_prefix(VX_HEADER_SIZE);
      }
      m.body = mqadmin::terminal_text(body);
    }
    out.push_back(std::move(m));
  }
  session_->close(q.id);
  if (rc == MQRC_NONE) return true;
  error = describe("browse " + queue, rc);
  return false;
}

}  // namespace vxlink::monitor
