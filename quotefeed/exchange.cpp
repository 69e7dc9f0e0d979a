// Rates on the queues: putting the record on a branch's rate queue, reading the next rate of the
// interface's own queue and confirming it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/bounded.hpp"
#include "quotefeed/lifecycle.hpp"
#include "quotefeed/log.hpp"
#include "common/prefix.hpp"
#include "quotefeed/record.hpp"

namespace vxlink::quotefeed {
namespace {

constexpr char kQueueSuffix[] = "_FDF_QUE";
constexpr std::size_t kBranchCode = 3;  // a rate queue is named after the branch's first three characters
constexpr std::int32_t kOpenByMode = 5;
constexpr std::int32_t kMsgTypeRequest = 100;
constexpr std::int32_t kGetWaitMs = 50;

// The queue's table entry, or the logged failure status when it cannot be attached.
std::int32_t attach_queue(const char* tag, int& entry) {
  entry = find_queue_slot(fxState.queueName, kOpenByMode);
  if (entry == -2) {
    log_f(tag, kError, 0, "Could not resolve queue name");
    return tpFAILURE;
  }
  if (entry < 0) {
    log_f(tag, kError, 0, "Error or all queue slots are utilized");
    return tpNOSLOT;
  }
  return tpSUCCESS;
}

// Sets the attributes of an FX message; the first refusal is logged and returned.
std::int32_t set_attributes(std::int32_t size) {
  struct Setter {
    const char* name;
    std::int32_t (*set)(std::int32_t);
    std::int32_t value;
  };
  struct TextSetter {
    const char* name;
    std::int32_t (*set)(const char*);
    const char* value;
  };
  const Setter numbers[] = {
      {"tpSetPriority", tpSetPriority, 0}, {"tpSetDelivery", tpSetDelivery, 0}, {"tpSetMsgSize", tpSetMsgSize, size}};
  const TextSetter texts[] = {{"tpSetHdrInterface", tpSetHdrInterface, "FXRAT"},
                              {"tpSetHdrMsgFormat", tpSetHdrMsgFormat, "XML"},
                              {"tpSetHdrInterVers", tpSetHdrInterVers, "01.00"},
                              {"tpSetHdrMsgFrmtVersion", tpSetHdrMsgFrmtVersion, "01.00"}};
  const auto refused = [](const char* name, long shown, std::int32_t status) {
    log_f("apSendFXRate", kError, 0, "%s in fxrate failed for unknown reasons:[%ld]", name, shown);
    return status;
  };
  for (const Setter& s : numbers)
    if (const std::int32_t status = s.set(s.value); status != tpSUCCESS) return refused(s.name, s.value, status);
  // The header setters show their status: the texts they refuse are fixed here.
  for (const TextSetter& s : texts)
    if (const std::int32_t status = s.set(s.value); status != tpSUCCESS) return refused(s.name, status, status);
  if (const std::int32_t status = tpSetMsgType(kMsgTypeRequest); status != tpSUCCESS)
    return refused("tpSetMsgType", kMsgTypeRequest, status);
  if (const std::int32_t status = tpSetInterMsgKey(fxState.fxKey); status != tpSUCCESS)
    return refused("tpSetInterMsgKey", status, status);
  return tpSUCCESS;
}

// A put that failed ends the process: callers of this interface rely on a sender never going on
// after a lost rate. The queue manager backs out whatever the dead connection left uncommitted;
// nothing here may commit it, so no exit handlers run (buffered output is flushed first).
[[noreturn]] void end_process_after_failed_put(std::int32_t status, const QueueEntry& queue) {
  constexpr char tag[] = "apSendFXRate";
  const int msg = fxState.msgNumber;
  switch (status) {
    case tpRESOURCEFAIL:
      log_f(tag, kError, 0, "tpRESOURCEFAIL when attempting to send Msg#:[%d] to Q:[%s]", msg, queue.name);
      break;
    case tpCONNFAIL:
      log_f(tag, kError, 0, "tpCONNFAIL when attempting to send Msg#:[%d] to Q:[%s]", msg, queue.name);
      break;
    default:
      log_f(tag, kError, 0, "Unknown failure:[%ld] when attempting to send Msg#:[%d] to Q:[%s]", long{status}, msg,
            queue.name);
      break;
  }
  log_f("apfxrate", kError, 0, "apSendFXRate failed with code:[%ld]", long{status});
  std::fflush(nullptr);
  _exit(status);
}

std::int32_t send_to_branch(const char* branchArg, const char* body) {
  constexpr char tag[] = "apSendFXRate ";  // monitored wording (interface_log.hpp)
  if (branchArg == nullptr || body == nullptr) return bad_argument(tag, "NULL branch or body");
  const std::string_view branch = bounded_view(branchArg, kBranchCode);
  if (const std::int32_t status = compose_queue_name(branch, kQueueSuffix, tag); status != tpSUCCESS) return status;
  int entry = 0;
  if (const std::int32_t status = attach_queue(tag, entry); status != tpSUCCESS) return status;
  const std::size_t length = std::strlen(body);
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(length, INT32_MAX));
  if (const std::int32_t status = set_attributes(size); status != tpSUCCESS) return status;
  ++fxState.msgNumber;
  const std::int32_t status = tpSendMsg(fxState.queues[entry].slot, body, 0, 0, 0);
  if (status != tpSUCCESS) end_process_after_failed_put(status, fxState.queues[entry]);
  return tpSUCCESS;
}

// The send of apSendFXRate inside its boundary, for the put of a rate as for a program.
std::int32_t send_fx_rate(const char* branch, const char* body) noexcept {
  return guarded("apSendFXRate", [&] { return send_to_branch(branch, body); });
}

std::int32_t receive_fx_rate(const char* prefixArg, char* buffer) {
  constexpr char tag[] = "apReceiveFXRate";
  if (prefixArg == nullptr || buffer == nullptr) return bad_argument(tag, "NULL prefix or buffer");
  const std::string_view prefix = bounded_view(prefixArg, sizeof fxState.queueName);
  if (const std::int32_t status = compose_queue_name(prefix, kQueueSuffix, tag); status != tpSUCCESS) return status;
  int entry = 0;
  if (const std::int32_t status = attach_queue(tag, entry); status != tpSUCCESS) return status;
  tpSetGetTimeOut(kGetWaitMs);
  // The transport writes up to its maximum message size, which another interface may have raised
  // beyond the caller's buffer: read into one that takes any message, then copy what fits.
  static char received[TP_MAX_MSG_SIZE];
  received[0] = '\0';
  const std::int32_t status = tpReceiveMsg(fxState.queues[entry].slot, 0, received, 0, 0, 0);
  if (status == tpNOMSG) {
    log_f(tag, kInfo, 1, "Reads finished on FXRate Queue");
    return tpTIMEOUT;
  }
  if (status != tpSUCCESS) {
    log_f(tag, kError, 0, "Failure in tpReceiveMsg with %ld. Shutting Down", long{status});
    return tpFAILURE;
  }
  copy_bounded(std::span<char>(buffer, AP_FX_RECEIVE_SIZE), bounded_view(received, sizeof received));
  char interface[17] = {};
  tpGetHdrInterface(interface, 0, 0, 0);
  if (!begins_with(interface, "FXRAT")) {
    log_f(tag, kError, 0, "Message not from fxrate. Shutting Down");
    return tpFAILURE;
  }
  log_f(tag, kInfo, 1, "Interface is:[%s]", interface);
  return tpSUCCESS;
}

// tpConfirmMsg reads the confirmation flag itself; the sequence it is given is not used.
std::int32_t confirm_fx_rate() { return tpConfirmMsg(nullptr, 0, 0, 0); }

// Attaches under the SEND_BR of the interface's initialization file.
std::int32_t attach_on_own() {
  fxState.sendBranch[0] = '\0';
  if (const std::int32_t status = read_init_file(); status != tpSUCCESS) return status;
  if (const std::int32_t status = init_fx_rate(fxState.sendBranch); status != tpSUCCESS) return status;
  fxState.attached = kAttached;
  return tpSUCCESS;
}

std::int32_t put_fx_rate(const char* branchArg) {
  constexpr char tag[] = "apPutFXRate";
  if (branchArg == nullptr) return bad_argument(tag, "NULL branch");
  const std::string_view branch = bounded_view(branchArg, sizeof fxState.branch);
  if (!fits(fxState.branch, branch)) return bad_argument(tag, "branch longer than 14 characters");
  if (fxState.attached != kAttached)
    if (const std::int32_t status = attach_on_own(); status != tpSUCCESS) return status;
  char body[AP_FX_BODY_SIZE + 1];
  if (const std::int32_t status = format_fx_rate(AP_FX_FORMAT_XML, AP_FX_BODY_SIZE, body); status != tpSUCCESS)
    return status;
  const std::string key =
      std::string(field_view(fxState.record.rateDate)) + std::string(field_view(fxState.record.currCode));
  set_fx_key(key.c_str());
  if (field_view(fxState.branch).substr(0, kBranchCode) != branch.substr(0, kBranchCode))
    copy_bounded(fxState.branch, branch);
  return send_fx_rate(fxState.branch, body);
}

}  // namespace
}  // namespace vxlink::quotefeed

using namespace vxlink::quotefeed;

extern "C" QUOTEFEED_API int32_t apSendFXRate(const char* branch, const char* body) {
  return send_fx_rate(branch, body);
}

extern "C" QUOTEFEED_API int32_t apReceiveFXRate(const char* prefix, char* buffer) {
  return guarded("apReceiveFXRate", [&] { return receive_fx_rate(prefix, buffer); });
}

extern "C" QUOTEFEED_API int32_t apConfirmFXRate(void) {
  return guarded("apConfirmFXRate", [&] { return confirm_fx_rate(); });
}

extern "C" QUOTEFEED_API int32_t apPutFXRate(const char* branch) {
  return guarded("apPutFXRate", [&] { return put_fx_rate(branch); });
}
