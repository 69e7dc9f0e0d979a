// The connection lifecycle: tpInitConn as a sequence of named steps, tpExitConn, the state, and
// the users that hold the connection so that it ends with the last of them.
#include <new>
#include <vector>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier/diagnosis.hpp"
#include "courier/env.hpp"
#include "courier/header.hpp"
#include "courier/init.hpp"
#include "courier/log.hpp"
#include "courier/monitor.hpp"
#include "courier/mq_call.hpp"
#include "courier/queues.hpp"

namespace vxlink::courier {
namespace {

constexpr const char* kTag = "tpInitConn";
constexpr const char* kDefaultInitFileName = "tpinit_vx.dat";
// The version the log prints: the project's (VXLINK_VERSION, from the build), then the level of
// the transport's log and monitor records that operators' tools know.
constexpr const char* kLibraryVersion = VXLINK_VERSION ".13c";

// Starting point for each tpInitConn that goes ahead. Values set here hold until read_settings
// runs, so a setting the initialization file leaves alone keeps its default.
void set_defaults() {
  close_log();  // a file left open by a run that was never exited
  // Replaces the whole record, tpConn.log included, so close_log has to come first: afterwards the
  // handle of an open file would be gone.
  tpConn = ConnRecord{};
  reset_line_count();
  // Set before any step has run, and init_conn does not undo it when a step fails. A caller that
  // got a failure goes through tpExitConn before it tries tpInitConn again.
  tpConn.connState = kStateInitialized;
  tpConn.settings.vendor = kVendorMqs;
  tpConn.maxMsgSize = kDefaultMaxMsgSize;
  tpConn.next.delivery = 1;
  tpConn.next.msgType = 900;
  tpConn.next.putTimeOut = 600;
  tpConn.log.logLevel = -1;
  // With -1 alert_level_lets_through passes every message class; nothing is sent all the same
  // while alerts starts with 'N'.
  tpConn.settings.alertLevel = -1;
  copy_bounded(tpConn.settings.registered, "N");
  copy_bounded(tpConn.settings.alerts, "N");
  copy_bounded(tpConn.settings.monitorQueues, "N");
  tpConn.settings.quePollIncrement = 50;
  tpConn.settings.threshold = 500;
  tpConn.settings.statsIncrement = 20;
}

// Turns an exhausted heap into false, so that allocate_buffers can log which of the two buffers
// failed instead of leaving it to the catch-all in guarded.
bool allocate(std::vector<char>& buffer) noexcept {
  try {
    buffer.assign(static_cast<std::size_t>(kDefaultMaxMsgSize), '\0');
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::int32_t allocate_buffers() {
  if (!allocate(tpConn.msgSendBuffer)) {
    log_info(kTag, kError, 0, "Failed to create msgSendBuffer");
    return tpFAILURE;
  }
  if (!allocate(tpConn.msgRecBuffer)) {
    log_info(kTag, kError, 0, "Failed to create msgRecBuffer");
    return tpFAILURE;
  }
  return tpSUCCESS;
}

std::int32_t clear_queue_table() {
  for (QueueSlot& slot : tpConn.InfoMQS.queues) {
    slot = QueueSlot{};
    // Set explicitly, so that a free slot does not depend on what a value-initialized slotType
    // happens to be.
    slot.slotType = kSlotFree;
  }
  return tpSUCCESS;
}

std::int32_t name_daily_log() {
  tpConn.settings.initFile = nullptr;
  tpConn.log.logFile = nullptr;
  copy_bounded(tpConn.log.logFileName, daily_log_name(local_now()));
  return tpSUCCESS;
}

// No log is open yet, so a missing directory is reported by status alone.
std::int32_t locate_files() {
  const std::int32_t named = file_env("tpInitFileName", tpConn.settings.initFileName);
  // Only tpBADPARAM ends the start here. Any other failure to get a name falls back to
  // kDefaultInitFileName, whereas both directories are mandatory and have no default.
  if (named == tpBADPARAM) return tpFAILURE;
  if (named != tpSUCCESS) copy_bounded(tpConn.settings.initFileName, kDefaultInitFileName);
  if (path_env("tpInitFileDir", tpConn.settings.initFileDir) != tpSUCCESS) return tpNODIR;
  if (path_env("tpLogFileDir", tpConn.log.logFileDir) != tpSUCCESS) return tpNODIR;
  return tpSUCCESS;
}

std::int32_t reset_headers() {
  reset_out_header("NONE", "00000");
  clear_in_header();
  return tpSUCCESS;
}

std::int32_t open_log_or_report() {
  if (open_log() == tpSUCCESS) return tpSUCCESS;
  log_f(kTag, kError, 0, "Failed to Open Log File:[%s%s] for APPENDING", tpConn.log.logFileDir, tpConn.log.logFileName);
  return tpOPENFAIL;
}

std::int32_t open_daily_log() {
  const std::int32_t status = open_log_or_report();
  if (status == tpSUCCESS)
    write_f(kTag, kInfo, 1, "TP Log File Name:[%s%s]", tpConn.log.logFileDir, tpConn.log.logFileName);
  return status;
}

// Runs after open_daily_log so that a failure can be logged, and before connect_queue_manager and
// open_primary_queues, which take the queue manager name and the queue slots from tpConn.
std::int32_t read_settings() {
  if (read_init_file() == tpSUCCESS) return tpSUCCESS;
  log_info(kTag, kError, 0, "Reading Initialization file resulted in failures");
  return tpFAILURE;
}

std::int32_t announce_build() {
  log_f(kTag, kInfo, 1, "Using courierline version:[%s]", kLibraryVersion);
  write_log(kTag, kInfo, 1, "Build indicates MQSeries");
  return tpSUCCESS;
}

std::int32_t connect_queue_manager() {
  // MQCONN takes a fixed-length name field. The zero-filled array is one character longer, so even
  // a name of full length stays terminated.
  MQCHAR name[MQ_Q_MGR_NAME_LENGTH + 1] = {};
  copy_bounded(name, field_view(tpConn.settings.qmgrName));
  MQHCONN hconn = 0;
  MQCONN(name, &hconn, cc(), rc());
  // Only MQCC_FAILED stops the start. A warning, such as the one for a thread that is already
  // connected, still delivers a usable handle.
  if (tpConn.completionCode == MQCC_FAILED) {
    log_f(kTag, kError, 0, "Connection to MQSeries %s Failed with reason %ld\n", tpConn.settings.qmgrName,
          static_cast<long>(tpConn.reasonCode));
    log_failure_context(kTag, tpConn.reasonCode);
    return tpFAILURE;
  }
  // Stored only after a connect that did not fail; until then hConn keeps the value set_defaults
  // gave it.
  tpConn.hConn = hconn;
  return tpSUCCESS;
}

// Opens the primary queues named by the file, in slot order. Only the completion code decides:
// a warning still counts as open.
std::int32_t open_primary_queues() {
  // Starts at 1: slot 0 is cleared with the others but never opened here.
  for (int index = 1; index < kQueueSlots; ++index) {
    const QueueSlot& slot = tpConn.InfoMQS.queues[index];
    if (slot.slotType != kSlotPrimary) continue;
    write_f(kTag, kInfo, 1, "Opening PRIMQ: %s", slot.name);
    std::int32_t opened = 0;
    const std::int32_t status = open_queue({.action = TP_OPEN_PRIMARY, .name = field_view(slot.name)}, opened);
    write_f(kTag, kInfo, 1, "tpOpenQ returned %d, CC=%ld, RC=%ld, Hobj=%ld", status,
            static_cast<long>(tpConn.completionCode), static_cast<long>(tpConn.reasonCode),
            static_cast<long>(slot.mqhobj));
    // completionCode is shared by the calls made through cc(), so an MQ call added between
    // open_queue and this test would change what is tested. On failure the queues opened so far
    // stay open; ending the connection closes them.
    if (tpConn.completionCode == MQCC_FAILED) {
      log_f(kTag, kError, 0, "PRIMQ %s could not be opened, failed with reason %ld", slot.name,
            static_cast<long>(tpConn.reasonCode));
      log_failure_context(kTag, tpConn.reasonCode);
      return tpFAILURE;
    }
  }
  return tpSUCCESS;
}

// The file may have named another log directory and file: the rest of the run goes there, after
// a banner of its own.
std::int32_t move_to_configured_log() {
  // Written before the log is reopened, so this line closes the daily log and the one after the
  // reopening begins the configured log.
  log_info("InitConn", kInfo, 1, "Successfully Finished Initialization");
  const std::int32_t status = open_log_or_report();
  if (status == tpSUCCESS)
    log_f(kTag, kInfo, 1, "Successfully Finished Initialization to Log:[%s]", tpConn.log.logFileName);
  return status;
}

using Step = std::int32_t (*)();

// The steps of tpInitConn after the defaults, in order; the first failure ends it.
constexpr Step kInitSteps[] = {
    allocate_buffers, clear_queue_table,     name_daily_log,      locate_files,          reset_headers,
    open_daily_log,   read_settings,         announce_build,      connect_queue_manager, open_primary_queues,
    move_to_configured_log,
};

std::int32_t init_conn() {
  if (tpConn.connState == kStateInitialized) {
    log_info(kTag, kWarning, 1, "Attempt to reload the tpConn data structure");
    return tpALREADYINIT;
  }
  set_defaults();
  // The status of the failing step goes back unchanged, so a caller can tell tpNODIR from
  // locate_files and tpOPENFAIL from a log that did not open from a plain tpFAILURE.
  for (Step step : kInitSteps)
    if (const std::int32_t status = step(); status != tpSUCCESS) return status;
  return tpSUCCESS;
}

// Backs out what nobody confirmed and ends the queue-manager connection; without a connection the
// disconnect fails.
std::int32_t disconnect() {
  // Must precede MQDISC, which on a normal disconnect commits whatever is still in the unit of
  // work. Its result is dropped: MQDISC overwrites the completion code, and that alone decides the
  // status.
  back_out();
  // MQDISC overwrites the handle it is given, so it works on a copy and hConn is set to 0
  // afterwards.
  MQHCONN hconn = tpConn.hConn;
  MQDISC(&hconn, cc(), rc());
  tpConn.hConn = 0;
  tpConn.replyQueueHandle = 0;
  return tpConn.completionCode == MQCC_OK || tpConn.completionCode == MQCC_WARNING ? tpSUCCESS : tpFAILURE;
}

// The order matters: the remaining counts and the monitor queue are dealt with while the
// connection still exists, and the log stops last so that earlier steps can write to it. A failed
// disconnect does not cut the cleanup short; its status is returned at the end.
std::int32_t exit_conn() {
  report_remaining_counts();
  close_monitor_queue();
  std::int32_t status = tpSUCCESS;
  if (tpConn.settings.vendor == kVendorMqs || tpConn.settings.vendor == kVendorBmq) status = disconnect();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<char>().swap(tpConn.msgSendBuffer);
  std::vector<char>().swap(tpConn.msgRecBuffer);
  tpConn.connState = kStateExited;
  tpConn.queueOpened = 0;
  // A direct tpExitConn ends the connection for every holder, whoever still has an entry.
  for (auto& user : tpConn.users) user[0] = '\0';
  stop_log();
  return status;
}

// The entry of users that holds name, or null.
char* held_by(std::string_view name) {
  for (auto& user : tpConn.users)
    if (user[0] != '\0' && field_view(user) == name) return user;
  return nullptr;
}

std::int32_t hold(std::string_view name) {
  constexpr char kHoldTag[] = "tpHoldConn";
  // An entry also needs its terminator, so the longest name accepted is TP_USER_NAME_SIZE - 1
  // characters.
  if (name.empty() || name.size() >= TP_USER_NAME_SIZE)
    return bad_argument(kHoldTag, "user name empty or too long");
  if (tpConn.connState != kStateInitialized) {
    log_f(kHoldTag, kError, 0, "No connection to hold for %.*s", static_cast<int>(name.size()), name.data());
    return tpFAILURE;
  }
  // Holds are not counted. If A holds twice it has one entry, and a single release by A frees it.
  if (held_by(name) != nullptr) return tpSUCCESS;
  for (auto& user : tpConn.users) {
    if (user[0] != '\0') continue;
    copy_bounded(user, name);
    return tpSUCCESS;
  }
  log_f(kHoldTag, kError, 0, "Connection already held by %d users, %.*s refused", TP_CONN_USERS,
        static_cast<int>(name.size()), name.data());
  return tpNOSLOT;
}

// With A and B holding, releasing A returns tpSUCCESS and releasing B returns the status of
// exit_conn. A name that holds nothing is no error, but if no entry is in use the call still ends
// the connection.
std::int32_t release(std::string_view name) {
  if (char* user = held_by(name)) user[0] = '\0';
  for (const auto& user : tpConn.users)
    if (user[0] != '\0') return tpSUCCESS;
  return exit_conn();
}

}  // namespace
}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpInitConn(void) { return guarded("tpInitConn", init_conn); }
extern "C" COURIER_API int32_t tpExitConn(void) { return guarded("tpExitConn", exit_conn); }
extern "C" COURIER_API int32_t tpGetConnState(void) { return tpConn.connState; }
extern "C" COURIER_API int32_t tpInitHeader(void) {
  reset_out_header("XML", "00.00");
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpHoldConn(const char* user) {
  if (user == nullptr) return bad_argument("tpHoldConn", "NULL user name");
  return guarded("tpHoldConn", [&] { return hold(vxlink::bounded_view(user, TP_USER_NAME_SIZE)); });
}

extern "C" COURIER_API int32_t tpReleaseConn(const char* user) {
  if (user == nullptr) return bad_argument("tpReleaseConn", "NULL user name");
  return guarded("tpReleaseConn", [&] { return release(vxlink::bounded_view(user, TP_USER_NAME_SIZE)); });
}
