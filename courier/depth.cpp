// Queue depth through the administration bags, and the depth watch of reads: a poll every so many
// reads against the threshold, and a check after an empty get for messages that are there but
// cannot be read. Lines of class queue depth become depth alerts.
#include <string>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier.h"
#include "courier/log.hpp"
#include "courier/monitor.hpp"
#include "courier/mq_call.hpp"

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpGetQueDepth";
constexpr char kWatchTag[] = "tpQueDepth";
constexpr std::int32_t kUnreadableDepth = 2;

// A bag made for one inquiry, deleted when the inquiry ends whichever way.
class Bag {
 public:
  Bag() = default;
  ~Bag() {
    if (handle_ != MQHB_UNUSABLE_HBAG) {
      MQLONG cc = 0, rc = 0;
      mqDeleteBag(&handle_, &cc, &rc);
    }
  }
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;
  MQHBAG* out() { return &handle_; }
  MQHBAG get() const { return handle_; }

 private:
  MQHBAG handle_ = MQHB_UNUSABLE_HBAG;
};

// Logs a call of the inquiry that did not complete; returns whether it did.
bool completed(const char* what, MQLONG cc, MQLONG rc) {
  if (cc == MQCC_OK) return true;
  log_f(kTag, kWarning, 1, "%s failed: Completion Code = %ld : Reason = %ld\n", what, static_cast<long>(cc),
        static_cast<long>(rc));
  return false;
}

std::int32_t inquire(const QueueSlot& slot) {
  MQLONG cc = 0, rc = 0;
  Bag request, response;
  mqCreateBag(MQCBO_ADMIN_BAG, request.out(), &cc, &rc);
  if (!completed("Create admin bag", cc, rc)) return -1;
  mqCreateBag(MQCBO_ADMIN_BAG, response.out(), &cc, &rc);
  if (!completed("Create response bag", cc, rc)) return -1;
  char name[MQ_Q_NAME_LENGTH + 1] = {};
  copy_bounded(name, field_view(slot.name));
  mqAddString(request.get(), MQCA_Q_NAME, MQBL_NULL_TERMINATED, name, &cc, &rc);
  if (!completed("Add queue name", cc, rc)) return -1;
  mqAddInteger(request.get(), MQIA_Q_TYPE, MQQT_LOCAL, &cc, &rc);
  if (!completed("Add queue type", cc, rc)) return -1;
  mqAddInquiry(request.get(), MQIA_CURRENT_Q_DEPTH, &cc, &rc);
  if (!completed("Add queue depth inquiry", cc, rc)) return -1;

  mqExecute(tpConn.hConn, MQCMD_INQUIRE_Q, MQHB_NONE, request.get(), response.get(), MQHO_NONE, MQHO_NONE, &cc, &rc);
  if (cc != MQCC_OK) {
    log_f(kTag, kWarning, 1, "Call to get queue attributes failed: Completion Code = %ld :Reason = %ld\n",
          static_cast<long>(cc), static_cast<long>(rc));
    if (rc == MQRCCF_COMMAND_FAILED) {
      MQHBAG result = MQHB_UNUSABLE_HBAG;
      MQLONG resultCc = 0, resultRc = 0;
      mqInquireBag(response.get(), MQHA_BAG_HANDLE, 0, &result, &cc, &rc);
      completed("Get the result bag handle", cc, rc);
      mqInquireInteger(result, MQIASY_COMP_CODE, MQIND_NONE, &resultCc, &cc, &rc);
      completed("Get the completion code from the result bag", cc, rc);
      mqInquireInteger(result, MQIASY_REASON, MQIND_NONE, &resultRc, &cc, &rc);
      completed("Get the reason code from the result bag", cc, rc);
      log_f(kTag, kWarning, 1, "Error returned by the command server: Completion Code = %ld :Reason = %ld\n",
            static_cast<long>(resultCc), static_cast<long>(resultRc));
    }
    return -1;
  }

  MQLONG count = 0;
  mqCountItems(response.get(), MQHA_BAG_HANDLE, &count, &cc, &rc);
  if (!completed("Count number of bag handles", cc, rc) || count == 0) return -1;
  MQHBAG attributes = MQHB_UNUSABLE_HBAG;
  mqInquireBag(response.get(), MQHA_BAG_HANDLE, 0, &attributes, &cc, &rc);
  if (!completed("Get the result bag handle", cc, rc)) return -1;
  char found[MQ_Q_NAME_LENGTH] = {};
  MQLONG length = 0;
  mqInquireString(attributes, MQCA_Q_NAME, 0, sizeof found, found, &length, nullptr, &cc, &rc);
  if (!completed("Get queue name", cc, rc)) return -1;
  MQLONG depth = 0;
  mqInquireInteger(attributes, MQIA_CURRENT_Q_DEPTH, MQIND_NONE, &depth, &cc, &rc);
  if (!completed("Get depth", cc, rc)) return -1;
  return depth;
}

}  // namespace

std::int32_t queue_depth(std::int32_t slot) noexcept {
  if (!valid_slot(slot)) {
    bad_argument(kTag, "slot number outside the queue table");
    return -1;
  }
  try {
    return inquire(tpConn.InfoMQS.queues[slot]);
  } catch (...) {
    return -1;
  }
}

void depth_read_poll(std::int32_t slot) noexcept {
  if (++tpConn.monitor.pollCounter <= tpConn.settings.quePollIncrement) return;
  tpConn.monitor.pollCounter = 0;
  tpConn.monitor.lastDepth = queue_depth(slot);
  if (tpConn.monitor.lastDepth == -1) {
    log_info(kWatchTag, kInfo, 1, "Unable to read queue depth");
  } else if (tpConn.monitor.lastDepth > tpConn.settings.threshold) {
    if (tpConn.monitor.thresholdLatch == 0)
      log_f(kWatchTag, kQueueDepth, 4, "Queue depth of %d has exceeded threshold of %d", tpConn.monitor.lastDepth,
            tpConn.settings.threshold);
    tpConn.monitor.thresholdLatch = 1;
    return;
  }
  // A failed inquiry is not above the threshold either: it ends a threshold episode too.
  tpConn.monitor.thresholdLatch = 0;
  if (tpConn.monitor.lastDepth != -1) log_f(kWatchTag, kQueueDepth, 5, "Queue depth is %d", tpConn.monitor.lastDepth);
}

void depth_no_message_check(std::int32_t slot) noexcept {
  tpConn.monitor.lastDepth = queue_depth(slot);
  if (tpConn.monitor.lastDepth > kUnreadableDepth) {
    if (tpConn.monitor.unreadableLatch == 0)
      log_info(kWatchTag, kError, 1, "Messages found in destination que file, unable to read");
    tpConn.monitor.unreadableLatch = 1;
    return;
  }
  tpConn.monitor.unreadableLatch = 0;
  if (tpConn.monitor.pollCounter != 0) {
    log_f(kWatchTag, kQueueDepth, 5, "Queue depth is: %d", tpConn.monitor.lastDepth);
    tpConn.monitor.pollCounter = 0;
  }
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpGetQueDepth(int32_t slot) { return queue_depth(slot); }
