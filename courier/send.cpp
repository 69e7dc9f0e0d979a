// tpSendMsg and tpReplyMsg: the outgoing header and the caller's body put as one message, either
// persistent under syncpoint and committed at once, or not persistent outside syncpoint.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier.h"
#include "courier/log.hpp"
#include "courier/message.hpp"
#include "courier/monitor.hpp"
#include "courier/mq_call.hpp"
#include "courier/send.hpp"

namespace vxlink::courier {
namespace {

constexpr char kSendTag[] = "tpSendMsg";
constexpr char kReplyTag[] = "tpReplyMsg";

// The descriptor of every put: the request's message type, priority and persistence; for a queue
// of the table the reply queue of the connection as reply-to queue.
MQMD put_descriptor(const PutRequest& request, bool withReplyTo) {
  MQMD md = {MQMD_DEFAULT};
  md.Report = MQRO_NONE;
  md.MsgType = request.msgType;
  md.Expiry = MQEI_UNLIMITED;
  md.Feedback = MQFB_NONE;
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = MQCCSI_Q_MGR;
  std::memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  md.Priority = request.urgent ? 1 : 0;
  md.Persistence = request.persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  if (withReplyTo) {
    set_mq_text(md.ReplyToQ, field_view(tpConn.replyQueueName));
    set_mq_text(md.ReplyToQMgr, field_view(tpConn.settings.qmgrName));
  }
  return md;
}

MQPMO put_options(bool persistent) {
  MQPMO pmo = {MQPMO_DEFAULT};
  pmo.Options = persistent ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
  pmo.Timeout = -1;
  return pmo;
}

// Lays the request's header and body into room and sets length to the message length. Returns
// tpSUCCESS, or the status after logging why the message cannot be sent: no send buffer, that is
// no connection (tpFAILURE), a NULL body (tpBADPARAM), header and body larger than the maximum
// message size (tpMSGTOOLARGE, nothing is put).
std::int32_t assemble(const char* tag, const PutRequest& request, std::span<char> room, std::int32_t& length) {
  if (tpConn.msgSendBuffer.empty()) {
    log_info(tag, kError, 0, "Message buffer not allocated");
    return tpFAILURE;
  }
  assert(buffers_hold_max_size());
  const std::int32_t n = request.bodySize;
  if (n > 0 && request.body == nullptr) return bad_argument(tag, "message body is NULL");
  const std::size_t limit =
      std::min({room.size(), tpConn.msgSendBuffer.size(), static_cast<std::size_t>(tpConn.maxMsgSize)});
  const auto body = request.body ? std::span<const char>(request.body, static_cast<std::size_t>(n))
                                 : std::span<const char>();
  const auto assembled = assemble_message(room.first(limit), request.header, body);
  if (!assembled) {
    log_f(tag, kError, 0, "Message of %ld bytes and its %d-byte header exceed the maximum message size of %ld",
          static_cast<long>(n), VX_HEADER_SIZE, static_cast<long>(tpConn.maxMsgSize));
    return tpMSGTOOLARGE;
  }
  length = static_cast<std::int32_t>(*assembled);
  return tpSUCCESS;
}

// The put itself and what follows it: the failure or success lines, the commit of a persistent
// message. `slot` is the queue-table entry whose counters change, or null for a reply.
std::int32_t put_and_commit(const PutRequest& request, MQHOBJ hobj, std::span<char> message, std::string_view queue,
                            QueueSlot* slot) {
  MQMD md = put_descriptor(request, slot != nullptr);
  MQPMO pmo = put_options(request.persistent);
  MQPUT(tpConn.hConn, hobj, &md, &pmo, static_cast<MQLONG>(message.size()), message.data(), cc(), rc());
  const int qlen = static_cast<int>(queue.size());
  const bool quiet = request.lines == OwnLines::quiet;

  if (call_failed()) {
    const std::string text = text_f("Failed with vendor code:[%ld] to send msg to Qaddr:[%.*s]",
                                    static_cast<long>(tpConn.reasonCode), qlen, queue.data());
    if (quiet) write_log(kSendTag, kError, 1, text);
    else log_info(kSendTag, kError, 1, text);
    if (slot) ++slot->failures;
    return put_failure_status(tpConn.reasonCode);
  }

  if (!quiet) log_f(kSendTag, kInfo, 1, "Successfully send msg to Queue:[%.*s]", qlen, queue.data());
  std::int32_t status = tpSUCCESS;
  if (request.persistent) {
    if (commit_unit_of_work()) {
      if (!quiet) log_f(kSendTag, kInfo, 1, "Successfully committed msg to Queue:[%.*s]", qlen, queue.data());
    } else {
      const std::string text = text_f("Error in commit to msg to Queue:[%.*s]", qlen, queue.data());
      if (quiet) write_log(kSendTag, kWarning, 1, text);
      else log_info(kSendTag, kError, 0, text);
      status = tpFAILURE;
    }
  }
  // The put went through, also when its commit failed: it counts towards the queue's report.
  if (slot) {
    ++slot->sent;
    if (check_sent_count(*slot) != tpSUCCESS) return tpFAILURE;
  }
  return status;
}

bool vendor_puts(const char* tag) {
  if (tpConn.settings.vendor == kVendorMqs) return true;
  log_info(tag, kError, 0, "Transport vendor has no queue operations");
  return false;
}

// Opens the reply-to queue of the last received message once and keeps its handle until a
// message names another reply-to queue.
bool open_reply_queue() {
  if (tpConn.replyQueueHandle != 0) return true;
  MQOD od = {MQOD_DEFAULT};
  set_mq_text(od.ObjectName, field_view(tpConn.last.replyToQueue));
  set_mq_text(od.ObjectQMgrName, field_view(tpConn.last.replyToQmgr));
  MQHOBJ hobj = 0;
  MQOPEN(tpConn.hConn, &od, MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING, &hobj, cc(), rc());
  if (tpConn.reasonCode != 0) {
    log_f(kReplyTag, kError, 0, "MQOPEN of reply queue failed with reason code %ld\n",
          static_cast<long>(tpConn.reasonCode));
    return false;
  }
  if (tpConn.completionCode == MQCC_FAILED) {
    log_info(kReplyTag, kError, 0, "unable to open reply queue for output\n");
    return false;
  }
  tpConn.replyQueueHandle = hobj;
  return true;
}

// The request of tpSendMsg and tpReplyMsg: the attributes, header and message size of the next put.
PutRequest next_put(std::optional<std::int32_t> slot, MQLONG msgType, const char* body) {
  const NextPut& next = tpConn.next;
  return {.slot = slot, .persistent = next.delivery == 0, .urgent = next.priority != 0, .msgType = msgType,
          .header = next.outHeader, .body = body, .bodySize = next.msgSize};
}

}  // namespace

std::int32_t put_message(const PutRequest& request, std::span<char> room) {
  const bool reply = !request.slot;
  const char* tag = reply ? kReplyTag : kSendTag;
  if (!reply && !valid_slot(*request.slot)) return bad_argument(kSendTag, "slot number outside the queue table");
  std::int32_t length = 0;
  if (const std::int32_t status = assemble(tag, request, room, length); status != tpSUCCESS) return status;
  if (!vendor_puts(tag)) return tpFAILURE;
  const std::span<char> message = room.first(static_cast<std::size_t>(length));
  if (reply) {
    if (!open_reply_queue()) return tpFAILURE;
    return put_and_commit(request, tpConn.replyQueueHandle, message, field_view(tpConn.last.replyToQueue), nullptr);
  }
  QueueSlot& slot = tpConn.InfoMQS.queues[*request.slot];
  return put_and_commit(request, slot.mqhobj, message, field_view(slot.name), &slot);
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpSendMsg(int32_t slot, const char* body, int32_t, int32_t, int32_t) {
  return guarded(kSendTag,
                 [&] { return put_message(next_put(slot, tpConn.next.msgType, body), tpConn.msgSendBuffer); });
}

extern "C" COURIER_API int32_t tpReplyMsg(const char* body, int32_t, int32_t, int32_t) {
  return guarded(kReplyTag,
                 [&] { return put_message(next_put(std::nullopt, MQMT_REPLY, body), tpConn.msgSendBuffer); });
}
