// tpReceiveMsg: the next message of a queue, always read under syncpoint. A not-persistent message
// is committed during the read; a persistent one waits for tpConfirmMsg or tpBackoutMsg.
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

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpReceiveMsg";
constexpr std::int32_t kWait = 0;
constexpr std::int32_t kNoWait = 1;
// A body shorter than this, as a string, is not a usable message.
constexpr std::size_t kShortestBody = 4;

bool watching_depth() { return tpConn.settings.monitorQueues[0] == 'Y'; }

MQGMO get_options(std::int32_t getCtrl) {
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = getCtrl == kWait ? MQGMO_WAIT | MQGMO_SYNCPOINT : MQGMO_SYNCPOINT;
  gmo.WaitInterval = getCtrl == kWait ? tpConn.next.getTimeOut : 0;
  return gmo;
}

// Where replies go: the reply-to queue of the last message, kept until a message names another
// one, when the cached handle of the old queue is closed.
void remember_reply_to(const MQMD& md) {
  const std::string_view replyTo = mq_text(md.ReplyToQ);
  if (tpConn.last.replyToQueue[0] != '\0' && field_view(tpConn.last.replyToQueue) == replyTo) return;
  copy_bounded(tpConn.last.replyToQueue, replyTo);
  copy_bounded(tpConn.last.replyToQmgr, mq_text(md.ReplyToQMgr));
  if (tpConn.replyQueueHandle != 0) {
    MQHOBJ old = tpConn.replyQueueHandle;
    MQLONG closeCc = 0, closeRc = 0;
    MQCLOSE(tpConn.hConn, &old, MQCO_NONE, &closeCc, &closeRc);
    tpConn.replyQueueHandle = 0;
  }
}

std::int32_t failed_read(QueueSlot& slot, std::int32_t status, const std::string& text) {
  ++slot.failures;
  log_info(kTag, kError, 0, text);
  return status;
}

std::int32_t receive_message(std::int32_t index, std::int32_t getCtrl, char* buffer) {
  if (tpConn.msgRecBuffer.empty()) {
    log_info(kTag, kError, 0, "Message buffer not allocated");
    return tpFAILURE;
  }
  assert(buffers_hold_max_size());
  if (getCtrl != kWait && getCtrl != kNoWait) {
    log_f(kTag, kError, 0, "Invalid Parameter passed to tpReceiveMsg,iGetCtrl:[%d]", getCtrl);
    return tpFAILURE;
  }
  if (!valid_slot(index)) return bad_argument(kTag, "slot number outside the queue table");
  if (buffer == nullptr) return bad_argument(kTag, "receive buffer is NULL");
  if (tpConn.settings.vendor != kVendorMqs) {
    log_info(kTag, kError, 0, "Transport vendor has no queue operations");
    return tpFAILURE;
  }
  QueueSlot& slot = tpConn.InfoMQS.queues[index];

  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = get_options(getCtrl);
  MQLONG length = 0;
  const auto capacity = std::min<std::size_t>(tpConn.msgRecBuffer.size(), tpConn.maxMsgSize);
  MQGET(tpConn.hConn, slot.mqhobj, &md, &gmo, static_cast<MQLONG>(capacity), tpConn.msgRecBuffer.data(), &length,
        cc(), rc());

  if (tpConn.completionCode != MQCC_OK) {
    const GetFailure failure = get_failure(tpConn.reasonCode);
    if (failure.status == tpNOMSG) {
      if (!watching_depth()) return tpNOMSG;
      depth_no_message_check(index);
      return check_received_count(slot, false) == tpSUCCESS ? tpNOMSG : tpFAILURE;
    }
    const std::string text = failure.showsReason
                                 ? text_f("%s[%ld]", failure.text, static_cast<long>(tpConn.reasonCode))
                                 : std::string(failure.text);
    return failed_read(slot, failure.status, text);
  }

  const std::size_t received = std::min<std::size_t>(static_cast<std::size_t>(std::max<MQLONG>(length, 0)), capacity);
  const auto parts = split_message(std::span<const char>(tpConn.msgRecBuffer.data(), received));
  if (!parts) {
    // Without a header there is nothing to hand over; the message stays in the unit of work, so
    // tpConfirmMsg removes it and tpBackoutMsg returns it to its queue.
    tpConn.last.confirmation = 1;
    buffer[0] = '\0';
    return failed_read(slot, tpBUFFERFAIL,
                       text_f("Message of %ld bytes is shorter than its %d-byte header", static_cast<long>(received),
                              VX_HEADER_SIZE));
  }

  log_info(kTag, kInfo, 1, "Successful read of message");
  std::int32_t status = tpSUCCESS;
  ++slot.received;

  if (md.Persistence == MQPER_NOT_PERSISTENT) {
    tpConn.last.confirmation = 0;
    if (commit_unit_of_work())
      log_f(kTag, kInfo, 1, "Successfully committed msg to Queue:[%s]", slot.name);
    else
      log_f(kTag, kError, 0, "Error in commit to msg to Queue:[%s]", slot.name);
  } else {
    tpConn.last.confirmation = 1;
  }

  tpConn.last.receivedPriority = md.Priority;
  tpConn.last.receivedPersistence = md.Persistence;
  tpConn.last.receivedMsgType = md.MsgType;
  tpConn.last.receivedLength = static_cast<std::int32_t>(received);
  std::memcpy(tpConn.last.receivedMsgId, md.MsgId, sizeof tpConn.last.receivedMsgId);
  std::memcpy(buffer, parts->body.data(), parts->body.size());
  buffer[parts->body.size()] = '\0';
  std::memcpy(&tpConn.last.inHeader, parts->header.data(), VX_HEADER_SIZE);

  // A body shorter than the shortest the interfaces send still counts as read, but fails: one
  // line, the message's length where the text says message and the least accepted where it says
  // buffer.
  const std::size_t bodyText = strnlen(buffer, parts->body.size());
  if (bodyText < kShortestBody) {
    status = tpBUFFERFAIL;
    log_f(kTag, kError, 0, "Msg buffer not large enough for read. Message is [%ld] bytes and buffer is [%ld] bytes",
          static_cast<long>(bodyText), static_cast<long>(kShortestBody));
  }

  remember_reply_to(md);
  if (check_received_count(slot, true) != tpSUCCESS) return tpFAILURE;
  if (status == tpBUFFERFAIL) {
    ++slot.failures;
    return status;
  }

  if (watching_depth()) {
    depth_read_poll(index);
    if (check_received_count(slot, false) != tpSUCCESS) return tpFAILURE;
  }
  return status;
}

}  // namespace
}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpReceiveMsg(int32_t slot, int32_t getCtrl, char* buffer, int32_t, int32_t, int32_t) {
  return guarded(kTag, [&] { return receive_message(slot, getCtrl, buffer); });
}
