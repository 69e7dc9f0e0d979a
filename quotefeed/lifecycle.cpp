// Attaching and detaching the FX-rate interface, its state-change report, and the FX queue table
// through which it opens its primary, send and receive queues.
#include <string>

#include "common/bounded.hpp"
#include "interface/exit_lines.hpp"
#include "fieldmap.h"
#include "quotefeed/lifecycle.hpp"
#include "quotefeed/log.hpp"
#include "interface/state_notice.hpp"
#include "interface/transport_connection.hpp"

namespace vxlink::quotefeed {

FxState fxState{};

namespace {

constexpr char kPrimarySuffix[] = "_FDF_PRIM_QUE";
constexpr char kTransportUser[] = "quotefeed";  // its name among the holders of the connection
constexpr std::int32_t kMaxFxMessage = 2360;

void clear_queue_table() noexcept { fxState.queues = {}; }

using interfaces::ExitLine;
using interfaces::StateLine;

// The lines of each reason of a detach; the last row is the one for every other reason.
constexpr ExitLine kExitLines[] = {
    {AP_FX_EXIT_NORMAL, "Server performing a normal close", kWarning, 2, StateLine::after},
    {AP_FX_EXIT_ABORT, "Server aborting due to an error", kError, 0, StateLine::after},
    {-1, "Server shutting down for unknown reason", kError, 0, StateLine::before},
};

// Log line and returned status for a primary queue that did not open.
std::int32_t primary_open_failed(std::int32_t status) noexcept {
  constexpr char tag[] = "OpenPrimQ fxrate ";  // monitored wording (interface_log.hpp)
  switch (status) {
    case tpRESOURCEFAIL: log_f(tag, kError, 0, "Resource Failure"); return status;
    case tpRESOURCEDOWN: log_f(tag, kError, 0, "MessageQ system is down."); return status;
    case tpBADPARAM: log_f(tag, kError, 0, "Bad Parameter, maybe already attached, use exit."); return status;
    default: log_f(tag, kError, 0, "Failed for unknown reasons, check vendor logs"); return tpFAILURE;
  }
}

// Connects the transport unless the process is connected already, as the first step of attaching.
std::int32_t connect_transport() {
  bool made = false;
  const std::int32_t status = interfaces::connect_transport(kTransportUser, made);
  if (status == tpSUCCESS && !made) {
    log_f("apfxrate", kInfo, 1, "Initialization to VX already completed.");
    // Another interface made the connection: the maximum size stays its own, but a body can only be
    // formatted once the field names are known.
    if (!fxState.descriptorsLoaded) load_descriptors();
    return tpSUCCESS;
  }
  if (status != tpSUCCESS) {
    log_f("apfxrate", kError, 0, "Failure in apInitConn:[%ld]", long{status});
    return status;
  }
  clear_queue_table();  // slots of an earlier connection mean nothing on this one
  load_descriptors();
  tpSetMaxMsgSize(kMaxFxMessage);
  return tpSUCCESS;
}

std::int32_t attach_primary(const char* prefixArg) {
  constexpr char tag[] = "apInitFXRate";
  if (prefixArg == nullptr) return bad_argument(tag, "NULL prefix");
  const std::string_view prefix = bounded_view(prefixArg, sizeof fxState.queueName);
  if (const std::int32_t status = connect_transport(); status != tpSUCCESS) return status;
  if (fxState.attached != kAttached) {
    if (const std::int32_t status = compose_queue_name(prefix, kPrimarySuffix, tag); status != tpSUCCESS)
      return status;
    const std::int32_t status = tpOpenQ(TP_OPEN_PRIMARY, fxState.queueName, &fxState.primarySlot, 0, 0, 0);
    if (status != tpSUCCESS) return primary_open_failed(status);
    // Entry 0 keeps the primary queue while attached; a second call leaves it as it is.
    copy_bounded(fxState.queues[0].name, field_view(fxState.queueName));
    fxState.queues[0].slot = fxState.primarySlot;
    fxState.attached = kAttached;
  }
  log_f(tag, kState, 6, "Server starting");
  return tpSUCCESS;
}

std::int32_t exit_fx_rate(std::int32_t state) {
  constexpr char tag[] = "apExitFXRate";
  if (fxState.attached != kAttached) return tpSUCCESS;
  fxState.attached = 0;
  interfaces::log_exit(tag, kExitLines, state);
  tpCloseQ(fxState.primarySlot, 0, 0, 0);
  interfaces::release_transport(kTransportUser);
  forget_connection();
  return tpSUCCESS;
}

// The two lines of a state: its own class and a state line, both with the state as action.
void log_state(std::int32_t state) {
  constexpr char tag[] = "apFXSTATECHANGE";
  std::int32_t msgClass = kInfo;
  std::string text = "Process state changed to:[" + std::to_string(state) + "].";
  switch (state) {
    case AP_FX_STATE_ABORTING: msgClass = kError, text = "Process is aborting."; break;
    case AP_FX_STATE_CLOSING: msgClass = kWarning, text = "Server performing a normal close."; break;
    case AP_FX_STATE_RUNNING: msgClass = kInfo, text = "Process is running."; break;
    default: break;
  }
  const std::int32_t action = state >= 0 && state <= 11 ? state : 0;
  log_f(tag, msgClass, action, "%s", text.c_str());
  log_f(tag, kState, action, "%s", text.c_str());
}

// The connection the notice ends may be the interface's own: forgotten, the next call attaches
// afresh.
std::int32_t fx_state_change(std::int32_t state) {
  return interfaces::report_state([state] { log_state(state); }, [](interfaces::NoticeEnd) { forget_connection(); });
}

}  // namespace

std::int32_t init_fx_rate(const char* prefix) noexcept {
  return guarded("apInitFXRate", [&] { return attach_primary(prefix); });
}

void forget_connection() noexcept {
  fxState.attached = 0;
  clear_queue_table();
}

std::int32_t compose_queue_name(std::string_view prefix, std::string_view suffix, const char* tag) {
  if (prefix.size() + suffix.size() > kQueueNameMax) {
    fxState.queueName[0] = '\0';
    log_f(tag, kError, 0, "Queue name from:[%.*s] and [%.*s] would be longer than %zu characters",
          static_cast<int>(std::min<std::size_t>(prefix.size(), 64)), prefix.data(), static_cast<int>(suffix.size()),
          suffix.data(), kQueueNameMax);
    return tpBADPARAM;
  }
  std::string name(prefix);
  name += suffix;
  copy_bounded(fxState.queueName, name);
  return tpSUCCESS;
}

int find_queue_slot(const char* name, std::int32_t action) {
  const std::string_view wanted = bounded_view(name, sizeof QueueEntry::name);
  auto& queues = fxState.queues;
  for (int i = 0; i < kQueueEntries; ++i)
    if (field_view(queues[i].name) == wanted) return i;
  // Entry 0 is kept for the primary queue.
  for (int i = 1; i < kQueueEntries; ++i) {
    if (queues[i].name[0] != '\0') continue;
    const std::int32_t status = tpOpenQ(action, name, &queues[i].slot, 0, 0, 0);
    if (status == tpSUCCESS) {
      copy_bounded(queues[i].name, wanted);
      return i;
    }
    log_f("fxrate", kError, 0, "apFindFXRateQueSlot failed with code:[%ld]", long{status});
    constexpr char tag[] = "exeAttachToQueues";
    switch (status) {
      case tpRESOURCEFAIL: log_f(tag, kError, 0, "tpRESOURCEFAIL returned from tpOpenQ:[%s]", name); break;
      case tpRESOURCEDOWN: log_f(tag, kError, 0, "tpRESOURCEDOWN returned from tpOpenQ:[%s]", name); break;
      case tpBADPARAM: log_f(tag, kError, 0, "tpBADPARAM returned from tpOpenQ:[%s]", name); break;
      default: log_f(tag, kError, 0, "tpOpenQ failed with unknown status:[%ld]", long{status}); break;
    }
    return status == tpBADPARAM ? -2 : -1;
  }
  return -1;
}

}  // namespace vxlink::quotefeed

using namespace vxlink::quotefeed;

extern "C" QUOTEFEED_API int32_t apInitFXRate(const char* prefix) { return init_fx_rate(prefix); }

extern "C" QUOTEFEED_API int32_t apExitFXRate(int32_t state) {
  return guarded("apExitFXRate", [&] { return exit_fx_rate(state); });
}

extern "C" QUOTEFEED_API int32_t apFXStateChange(int32_t state) {
  return guarded("apFXSTATECHANGE", [&] { return fx_state_change(state); });
}
