// The queue table: callers name queues by slot number; tpOpenQ finds or assigns the slot and
// opens the queue with options derived from the open action and the slot's type.
#include <cstring>
#include <string_view>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier.h"
#include "courier/diagnosis.hpp"
#include "courier/log.hpp"
#include "courier/mq_call.hpp"
#include "courier/queues.hpp"

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpOpenQ";
constexpr char kTagBlank[] = "tpOpenQ ";  // monitored wording (log.hpp)
constexpr char kModelQueue[] = "SYSTEM.DEFAULT.MODEL.QUEUE";
constexpr char kTempName[] = "temp";
constexpr std::size_t kSlotNameMax = sizeof(QueueSlot::name) - 1;

// Open options: input as the queue's default, input shared, output, output with input shared;
// each fails while the queue manager is quiescing.
constexpr MQLONG kInputDefault = MQOO_INPUT_AS_Q_DEF | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kInputShared = MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kOutput = MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kOutputInputShared = MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING;

// The open actions, by their public numbers.
enum Action : std::int32_t {
  kReplyTemp = TP_OPEN_REPLY_TEMP,
  kTemp = TP_OPEN_TEMP,
  kPrimary = TP_OPEN_PRIMARY,
  kNamed3 = TP_OPEN_NAMED,
  kNamed4 = TP_OPEN_SHARED,
  kByMode = TP_OPEN_BY_MODE,
};

// The slot for a name: the alert queue's reserved slot, the slot already named so (exact, case
// matters), or the first free one, which becomes a slot of type remote. Slot 50 is never handed
// out as a free slot: the alert queue takes it whenever it opens, and a queue placed there would
// lose its handle. Returns -1 when the table is full.
int find_slot(std::string_view name) {
  if (name == kAlertQueueName) return kAlertQueueSlot;
  auto& queues = tpConn.InfoMQS.queues;
  for (int i = 1; i < kQueueSlots; ++i)
    if (field_view(queues[i].name) == name) return i;
  for (int i = 1; i < kQueueSlots; ++i) {
    if (i == kAlertQueueSlot || queues[i].name[0] != '\0') continue;
    queues[i].slotType = kSlotRemote;
    return i;
  }
  return -1;
}

// Open options of an action; 0 for an action outside 0 to 5.
MQLONG open_options(std::int32_t action, std::int32_t mode, const QueueSlot& slot, std::string_view name) {
  switch (action) {
    case kReplyTemp:
    case kTemp:
    case kPrimary: return kInputDefault;
    case kNamed3: return slot.slotType == kSlotLocal ? kInputDefault : kOutput;
    case kNamed4: return slot.slotType == kSlotLocal ? kInputShared : kOutput;
    case kByMode:
      switch (mode) {
        case 1: return kInputShared;
        case 2: return kOutput;
        case 3: return kOutputInputShared;
        default: return name == kAlertQueueName || slot.slotType == kSlotRemote ? kOutput : kInputShared;
      }
    default: return 0;
  }
}

std::int32_t open(const OpenRequest& request, std::int32_t& slotOut) {
  const std::int32_t action = request.action;
  const bool named = names_its_queue(action);
  const bool logged = request.lines == OwnLines::logged;
  std::string_view name = kTempName;
  if (named) {
    name = request.name;
    // A name the slot cannot hold whole would be found under another queue's cut name later.
    if (name.size() > kSlotNameMax) {
      log_f(kTag, kError, 0, "Queue name longer than %zu characters refused", kSlotNameMax);
      return tpBADPARAM;
    }
    write_f(kTag, kInfo, 1, "Opening %.*s with action %d", static_cast<int>(name.size()), name.data(), action);
  }

  const int index = find_slot(name);
  if (index < 0) {
    if (logged) log_info(kTag, kWarning, 1, "Unable to open queue, maximum queues utilized");
    return tpNOSLOT;
  }
  if (index == kAlertQueueSlot && name != kAlertQueueName)
    log_f(kTag, kWarning, 1, "Queue %.*s shares slot 50 with the alert queue", static_cast<int>(name.size()),
          name.data());
  QueueSlot& slot = tpConn.InfoMQS.queues[index];

  const MQLONG options = open_options(action, request.mode, slot, name);
  if (options == 0) {
    if (logged) log_info(kTagBlank, kError, 0, "Invalid tpAction passed");
    return tpBADPARAM;
  }

  if (action >= kPrimary && action <= kNamed4 && slot.mqhobj != 0) {
    tpConn.completionCode = 0;
    tpConn.reasonCode = 0;
    log_f(kTagBlank, kInfo, 1, "Queue %s already opened, tpConn.InfoMQS.queues[%d].mqhobj=%ld", slot.name, index,
          static_cast<long>(slot.mqhobj));
    slotOut = index;
    return tpSUCCESS;
  }

  MQOD od = {MQOD_DEFAULT};
  set_mq_text(od.ObjectName, named ? name : std::string_view(kModelQueue));
  MQHOBJ hobj = 0;
  MQOPEN(tpConn.hConn, &od, options, &hobj, cc(), rc());
  if (action >= kPrimary && action <= kNamed4)
    log_f(kTagBlank, kInfo, 1, "MQOPEN returned CC=%ld, RC=%ld,Hobj=%ld", static_cast<long>(tpConn.completionCode),
          static_cast<long>(tpConn.reasonCode), static_cast<long>(hobj));

  const std::string_view opened = mq_text(od.ObjectName);
  if (tpConn.reasonCode != 0) {
    if (logged) {
      log_f(kTag, kError, 0, "MQOPEN ended with reason code %ld opening %.*s\n", static_cast<long>(tpConn.reasonCode),
            static_cast<int>(opened.size()), opened.data());
      log_failure_context(kTag, tpConn.reasonCode);
    }
    return tpFAILURE;
  }
  if (tpConn.completionCode == MQCC_FAILED) {
    if (logged) log_info(kTag, kError, 0, "unable to open queue for input\n");
    return tpFAILURE;
  }

  if (action == kReplyTemp || action == kPrimary) copy_bounded(tpConn.replyQueueName, opened);
  copy_bounded(slot.name, opened);
  slot.mqhobj = hobj;
  slotOut = index;
  if (action != kByMode) tpConn.queueOpened = 1;
  return tpSUCCESS;
}

}  // namespace

std::int32_t open_queue(const OpenRequest& request, std::int32_t& slot) noexcept {
  return guarded(kTag, [&] { return open(request, slot); });
}

std::int32_t close_queue(std::int32_t index) noexcept {
  if (!valid_slot(index)) return bad_argument("tpCloseQ", "slot number outside the queue table");
  QueueSlot& slot = tpConn.InfoMQS.queues[index];
  MQHOBJ hobj = slot.mqhobj;
  MQCLOSE(tpConn.hConn, &hobj, MQCO_NONE, cc(), rc());
  if (tpConn.completionCode != MQCC_OK && tpConn.completionCode != MQCC_WARNING) return tpFAILURE;
  slot.mqhobj = 0;
  return tpSUCCESS;
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpOpenQ(int32_t action, const char* name, int32_t* slot, int32_t mode, int32_t,
                                       int32_t) {
  if (slot == nullptr) return bad_argument(kTag, "slot pointer is NULL");
  const bool named = names_its_queue(action);
  if (named && name == nullptr) return bad_argument(kTag, "queue name is NULL");
  const std::string_view text = named ? vxlink::bounded_view(name, kSlotNameMax + 1) : std::string_view();
  return open_queue({.action = action, .name = text, .mode = mode}, *slot);
}

extern "C" COURIER_API int32_t tpCloseQ(int32_t slot, int32_t, int32_t, int32_t) { return close_queue(slot); }
