// Attach and detach of the credit client, the limit server and the IBS receiver, the process state
// notice, and reconnection.
#include "creditgate/operations/lifecycle.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/bounded.hpp"
#include "creditgate.h"
#include "interface/exit_lines.hpp"
#include "fieldmap.h"
#include "creditgate/operations/queue_names.hpp"
#include "creditgate/operations/state.hpp"
#include "interface/state_notice.hpp"
#include "interface/transport_connection.hpp"

namespace vxlink::creditgate {
namespace {

constexpr char kAlready[] = "Initialization to VX already completed.";
// Descriptor role of the client named exactly "LQI"; any other client name uses role 1.
constexpr std::int32_t kIBSClientRole = 4;
constexpr char kTransportUser[] = "creditgate";  // its name among the holders of the connection

// The role here is the number matched against the descriptor file table, not the Role enumeration
// used for reconnecting.
struct AttachSpec {
  const char* tag;
  const char* connectedText;  // logged when this attach made the transport connection
  std::int32_t role;
};

// Makes the transport connection unless it exists. A failed tpInitConn is ended at once, so that
// the next attach does not mistake the half-made connection for a working one.
std::int32_t connect_transport(const AttachSpec& layout) {
  bool made = false;
  if (const std::int32_t status = interfaces::connect_transport(kTransportUser, made); status != tpSUCCESS) {
    log_f(layout.tag, kError, 0, "Failure in tpInitConn:[%ld]", static_cast<long>(status));
    tpExitConn();
    return status;
  }
  log_text(layout.tag, kInfo, 1, made ? layout.connectedText : kAlready);
  return tpSUCCESS;
}

// The steps every role shares before its primary queue: connection, descriptors, message size.
// Sets `attached` when the interface already is (a reconnection then opens nothing).
std::int32_t prepare(const AttachSpec& layout, bool& attached) {
  if (const std::int32_t status = connect_transport(layout); status != tpSUCCESS) return status;
  if (const std::int32_t status = load_role_descriptors(layout.role); status != tpSUCCESS) return status;
  if (const std::int32_t status = tpSetMaxMsgSize(LIM_MSG_SIZE); status != tpSUCCESS) return status;
  attached = limState.initialized == kAttached;
  return tpSUCCESS;
}

// An absent name means that it was too long, and it is refused before the transport is called. The
// opened handle goes to limState.primaryQueue, where detach finds it for closing.
std::int32_t open_primary(const AttachSpec& layout, std::int32_t action, const std::optional<std::string>& name) {
  if (!name) {
    log_f(layout.tag, kError, 0, "Primary queue name longer than %zu characters refused", kPrimaryNameMax);
    return tpBADPARAM;
  }
  if (tpOpenQ(action, name->c_str(), &limState.primaryQueue, 0, 0, 0) == tpSUCCESS) return tpSUCCESS;
  log_text(layout.tag, kError, 0, "Failed for unknown reasons, check vendor error");
  return tpFAILURE;
}

using interfaces::ExitLine;
using interfaces::StateLine;

// The lines of each reason; the last row of a table is the one for every other reason.
constexpr ExitLine kClientExit[] = {
    {LIM_EXIT_ABORT, "Client aborting due to an error", kError, 0, StateLine::after},
    {LIM_EXIT_NORMAL, "Client performing a normal close", kWarning, 2, StateLine::after},
    {LIM_EXIT_TEMPORARY, "Client temporarily shutting down", kWarning, 3, StateLine::after},
    {LIM_EXIT_RECONNECT, "Client lost connection, attempting reconnect", kWarning, 3, StateLine::none},
    {-1, "Client closing for an unknown reason", kError, 0, StateLine::after},
};

// Has no row for LIM_EXIT_RECONNECT, so a server given that reason logs the line of the last row.
constexpr ExitLine kServerExit[] = {
    {LIM_EXIT_ABORT, "Server aborting due to an error", kError, 0, StateLine::after},
    {LIM_EXIT_NORMAL, "Server performing a normal close", kWarning, 2, StateLine::after},
    {LIM_EXIT_TEMPORARY, "Server temporarily shutting down", kWarning, 3, StateLine::after},
    {-1, "Server shutting down for unknown reason", kError, 0, StateLine::after},
};

// Does its work once per attach: without the mark it returns success and neither logs nor closes
// anything. The queue is closed before the connection is released, because its handle is of use
// only while the connection exists.
std::int32_t detach(const char* tag, std::span<const ExitLine> lines, std::int32_t reason) {
  if (limState.initialized != kAttached) return tpSUCCESS;
  limState.initialized = 0;
  interfaces::log_exit(tag, lines, reason);
  tpCloseQ(limState.primaryQueue, 0, 0, 0);
  interfaces::release_transport(kTransportUser);
  return tpSUCCESS;
}

// Returns null for a state without a fixed text, which makes log_state print the number instead.
const char* state_text(std::int32_t state) {
  switch (state) {
    case LIM_STATE_ABORTING: return "Process is aborting.";
    case LIM_STATE_EXITING: return "Process performing normal exit.";
    case LIM_STATE_RUNNING: return "Process is running.";
    default: return nullptr;
  }
}

void log_state(std::int32_t state) {
  constexpr const char* kTag = "apbsLimitStateChange";
  if (const char* text = state_text(state))
    log_text(kTag, kState, state, text);
  else
    log_f(kTag, kState, state, "Process state changed to [%ld].", static_cast<long>(state));
}

// Hands the reporting to report_state with two callbacks, one that writes the state line and one
// that reacts to how the notice ended.
std::int32_t state_change(std::int32_t state) {
  return interfaces::report_state([state] { log_state(state); }, [](interfaces::NoticeEnd end) {
    // After a failed connect the next operation attaches afresh.
    if (end == interfaces::NoticeEnd::connectFailed) limState.initialized = 0;
  });
}

std::string_view first(const char* name, std::size_t n) { return bounded_view(name, n); }

}  // namespace

// The name is cut to 7 characters before it is used. "LQI" selects role 4, while "LQICLIENT"
// becomes "LQICLIE" and gets role 1.
std::int32_t attach_client(std::string_view name, std::int32_t tempQueue) {
  const std::string client(name.substr(0, 7));
  const AttachSpec layout{"apbsInitLimitClient", "Initialization to VX successfull.", client == "LQI" ? kIBSClientRole : 1};
  bool attached = false;
  if (const std::int32_t status = prepare(layout, attached); status != tpSUCCESS || attached) return status;
  // Remembered so that reattach can ask for the same kind of queue on the new connection.
  limState.tempQueue = tempQueue;
  // A temporary reply queue takes the place of the named primary queue; the client name then
  // serves only to choose the role.
  if (tempQueue != 0) {
    if (tpOpenQ(TP_OPEN_REPLY_TEMP, "", &limState.primaryQueue, 0, 0, 0) == tpSUCCESS) return tpSUCCESS;
    log_text(layout.tag, kError, 0, "Failed for unknown reasons, check vendor error");
    return tpFAILURE;
  }
  return open_primary(layout, TP_OPEN_PRIMARY, client_primary_queue(client));
}

// The queue name is built from the server name, cut to 10 characters, and the branch in limState,
// so the branch must be set before the attach.
std::int32_t attach_server(std::string_view name) {
  const AttachSpec layout{"apbsInitLimitServer", "Initialization to VX successfully completed.", 2};
  bool attached = false;
  if (const std::int32_t status = prepare(layout, attached); status != tpSUCCESS || attached) return status;
  return open_primary(layout, TP_OPEN_PRIMARY, server_primary_queue(name.substr(0, 10), field_view(limState.branch)));
}

// Uses role 3 and a name cut to 7 characters, with the branch again taken from limState. Through
// first_use and reattach the name is the CLIENT setting.
std::int32_t attach_ibs_receiver(std::string_view name) {
  const AttachSpec layout{"apInitIBSReceiver", "Initialization to VX successfull.", 3};
  bool attached = false;
  if (const std::int32_t status = prepare(layout, attached); status != tpSUCCESS || attached) return status;
  return open_primary(layout, TP_OPEN_PRIMARY, ibs_primary_queue(name.substr(0, 7), field_view(limState.branch)));
}

std::int32_t exit_client(std::int32_t reason) { return detach("apbsExitLimitClient", kClientExit, reason); }
std::int32_t exit_server(std::int32_t reason) { return detach("apbsExitLimitServer", kServerExit, reason); }

// Replaces the connection without resetting limState, so the names, the branch and the queue
// choice of the earlier attach are used again. Destination queues are dropped here and not
// reopened.
std::int32_t reattach(Role role) {
  tpExitConn();
  drop_destination_queues();
  // Unmarked for the attach, so that it opens the primary queue on the new connection.
  limState.initialized = 0;
  std::int32_t status = tpFAILURE;
  switch (role) {
    case Role::client: status = attach_client(field_view(limState.client), limState.tempQueue); break;
    case Role::server: status = attach_server(field_view(limState.server)); break;
    case Role::ibsReceiver: status = attach_ibs_receiver(field_view(limState.client)); break;
  }
  // Marked even when the attach failed. give_up_reconnecting relies on this: detach does nothing
  // for an unmarked interface, so the exit line and the release of the connection would be lost.
  limState.initialized = kAttached;
  return status;
}

// Accepts the environment value only if all of it is a number from 0 to kLongestReconnectPause.
// "0" means no pause, while "250ms", "-5", "+5" and an empty value fall back to kReconnectPause.
std::chrono::milliseconds reconnect_pause() {
  const char* text = std::getenv("LIM_RECONNECT_PAUSE_MS");
  if (text == nullptr) return kReconnectPause;
  const char* end = text + std::strlen(text);
  long long ms = -1;
  const auto [stop, error] = std::from_chars(text, end, ms);
  if (error != std::errc{} || stop != end || ms < 0 || ms > kLongestReconnectPause.count()) return kReconnectPause;
  return std::chrono::milliseconds{ms};
}

// Client and server are shut down with the abort reason, which clears the attached mark, so their
// next operation attaches afresh. The apBADVALUE result tells send and map_read that the failure
// is already logged.
std::int32_t give_up_reconnecting(Role role, const ReconnectTexts& texts) {
  log_text(texts.tag, kError, 0, texts.failed);
  if (role == Role::client) exit_client(LIM_EXIT_ABORT);
  if (role == Role::server) exit_server(LIM_EXIT_ABORT);
  return apBADVALUE;
}

}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsInitLimitClient(const char* name, int32_t tempQueue) {
  constexpr const char* kTag = "apbsInitLimitClient";
  // The null check stays ahead of guarded because the lambda reads the name at once.
  if (name == nullptr) return bad_argument(kTag, "client name is NULL");
  return guarded(kTag, [&] { return attach_client(first(name, 7), tempQueue); });
}

extern "C" CREDITGATE_API int32_t apbsInitLimitServer(const char* name) {
  constexpr const char* kTag = "apbsInitLimitServer";
  if (name == nullptr) return bad_argument(kTag, "server name is NULL");
  return guarded(kTag, [&] { return attach_server(first(name, 10)); });
}

extern "C" CREDITGATE_API int32_t apInitIBSReceiver(const char* name) {
  constexpr const char* kTag = "apInitIBSReceiver";
  if (name == nullptr) return bad_argument(kTag, "client name is NULL");
  return guarded(kTag, [&] { return attach_ibs_receiver(first(name, 7)); });
}

// The result is tpSUCCESS whatever happened inside, also when the interface was not attached, so
// callers cannot learn of a failed exit from it.
extern "C" CREDITGATE_API int32_t apbsExitLimitClient(int32_t reason) {
  guarded("apbsExitLimitClient", [&] { return exit_client(reason); });
  return tpSUCCESS;
}

extern "C" CREDITGATE_API int32_t apbsExitLimitServer(int32_t reason) {
  guarded("apbsExitLimitServer", [&] { return exit_server(reason); });
  return tpSUCCESS;
}

// Unlike the exit functions, this one passes the status of the notice back to the caller.
extern "C" CREDITGATE_API int32_t apbsLimitStateChange(int32_t state) {
  return guarded("apbsLimitStateChange", [&] { return state_change(state); });
}
