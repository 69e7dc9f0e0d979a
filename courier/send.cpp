// tpSendMsg and tpReplyMsg: the outgoing header and the caller's body put as one message, either
// persistent under syncpoint and committed at once, or not persistent outside syncpoint.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>

#include "boundary.hpp"
#include "bounded.hpp"
#include "conn_record.hpp"
#include "courier.h"
#include "log.hpp"
#include "message.hpp"
#include "monitor.hpp"
#include "mq_call.hpp"

namespace vxlink::courier {
namespace {

constexpr char kSendTag[] = "tpSendMsg";
constexpr char kReplyTag[] = "tpReplyMsg";

bool alert_in_progress() { return tpConn.monitor.alertInProgress != 0; }
bool persistent_delivery() { return tpConn.next.delivery == 0; }

// Logging of the send path while an alert is composed: nothing may raise an alert of its own.
enum class Quiet { no, while_alerting };

// The descriptor and options of every put: message type, priority and persistence from the
// attributes of the next put, the reply queue of the connection as reply-to queue.
MQMD put_descriptor(MQLONG msgType, bool withReplyTo) {
  MQMD md = {MQMD_DEFAULT};
  md.Report = MQRO_NONE;
  md.MsgType = msgType;
  md.Expiry = MQEI_UNLIMITED;
  md.Feedback = MQFB_NONE;
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = MQCCSI_Q_MGR;
  std::memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  md.Priority = tpConn.next.priority != 0 ? 1 : 0;
  md.Persistence = persistent_delivery() ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  if (withReplyTo) {
    set_mq_text(md.ReplyToQ, field_view(tpConn.replyQueueName));
    set_mq_text(md.ReplyToQMgr, field_view(tpConn.settings.qmgrName));
  }
  return md;
}

MQPMO put_options() {
  MQPMO pmo = {MQPMO_DEFAULT};
  pmo.Options = persistent_delivery() ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
  pmo.Timeout = -1;
  return pmo;
}

// Lays the outgoing header and the message-size bytes of body into the send buffer and sets
// length to the message length. Returns tpSUCCESS, or the status after logging why the message
// cannot be sent: no buffer (tpFAILURE), a NULL body (tpBADPARAM), header and body larger than the
// maximum message size (tpMSGTOOLARGE, nothing is put).
std::int32_t assemble(const char* tag, const char* body, std::int32_t& length) {
  if (tpConn.msgSendBuffer.empty()) {
    log_info(tag, kError, 0, "Message buffer not allocated");
    return tpFAILURE;
  }
  assert(buffers_hold_max_size());
  const std::int32_t n = tpConn.next.msgSize;
  if (n > 0 && body == nullptr) return bad_argument(tag, "message body is NULL");
  const std::size_t limit = std::min<std::size_t>(tpConn.msgSendBuffer.size(), tpConn.maxMsgSize);
  const auto assembled = assemble_message(std::span<char>(tpConn.msgSendBuffer.data(), limit), tpConn.next.outHeader,
                                          std::span<const char>(body, body ? static_cast<std::size_t>(n) : 0));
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
std::int32_t put_and_commit(MQHOBJ hobj, MQMD& md, std::int32_t length, std::string_view queue, QueueSlot* slot,
                            Quiet quiet) {
  MQPMO pmo = put_options();
  MQPUT(tpConn.hConn, hobj, &md, &pmo, length, tpConn.msgSendBuffer.data(), cc(), rc());
  const int qlen = static_cast<int>(queue.size());
  const bool quietNow = quiet == Quiet::while_alerting && alert_in_progress();

  if (call_failed()) {
    const std::string text = text_f("Failed with vendor code:[%ld] to send msg to Qaddr:[%.*s]",
                                    static_cast<long>(tpConn.reasonCode), qlen, queue.data());
    if (quietNow) write_log(kSendTag, kError, 1, text);
    else log_info(kSendTag, kError, 1, text);
    if (slot) ++slot->failures;
    return put_failure_status(tpConn.reasonCode);
  }

  if (!quietNow) log_f(kSendTag, kInfo, 1, "Successfully send msg to Queue:[%.*s]", qlen, queue.data());
  std::int32_t status = tpSUCCESS;
  if (persistent_delivery()) {
    if (commit_unit_of_work()) {
      if (!quietNow) log_f(kSendTag, kInfo, 1, "Successfully committed msg to Queue:[%.*s]", qlen, queue.data());
    } else {
      const std::string text = text_f("Error in commit to msg to Queue:[%.*s]", qlen, queue.data());
      if (quietNow) write_log(kSendTag, kWarning, 1, text);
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

std::int32_t send_message(std::int32_t index, const char* body) {
  if (!valid_slot(index)) return bad_argument(kSendTag, "slot number outside the queue table");
  std::int32_t length = 0;
  if (const std::int32_t status = assemble(kSendTag, body, length); status != tpSUCCESS) return status;
  if (!vendor_puts(kSendTag)) return tpFAILURE;

  QueueSlot& slot = tpConn.InfoMQS.queues[index];
  MQMD md = put_descriptor(tpConn.next.msgType, true);
  return put_and_commit(slot.mqhobj, md, length, field_view(slot.name), &slot, Quiet::while_alerting);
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

std::int32_t reply_message(const char* body) {
  std::int32_t length = 0;
  if (const std::int32_t status = assemble(kReplyTag, body, length); status != tpSUCCESS) return status;
  if (!vendor_puts(kReplyTag)) return tpFAILURE;
  if (!open_reply_queue()) return tpFAILURE;
  MQMD md = put_descriptor(MQMT_REPLY, false);
  return put_and_commit(tpConn.replyQueueHandle, md, length, field_view(tpConn.last.replyToQueue), nullptr, Quiet::no);
}

}  // namespace
}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpSendMsg(int32_t slot, const char* body, int32_t, int32_t, int32_t) {
  return guarded(kSendTag, [&] { return send_message(slot, body); });
}

extern "C" COURIER_API int32_t tpReplyMsg(const char* body, int32_t, int32_t, int32_t) {
  return guarded(kReplyTag, [&] { return reply_message(body); });
}
