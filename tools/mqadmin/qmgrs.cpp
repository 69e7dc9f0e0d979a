// The queue-manager commands. A failure to reach a queue manager is explained as far as its
// backend can tell (the embedded one from its store: missing, stopped, or not ours to open, with
// the path), since the reason code alone (2059) tells them apart no better than a shrug.
#include "tools/mqadmin/commands.hpp"
#include "tools/mqadmin/reach.hpp"
#include "tools/mqadmin/text.hpp"

#include "mqi/core/names.hpp"
#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vxlink::mqadmin {

// Returns 1 so that a caller can report and leave in one statement, return fail(...). The views
// are printed with an explicit length because a string_view need not end in a NUL.
int fail(std::string_view what, MQLONG reason) {
  std::string_view text = mqi::reason_text(reason);
  std::fprintf(stderr, "mqadmin: %.*s: MQRC %d (%.*s)\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason), static_cast<int>(text.size()), text.data());
  return 1;
}

int fail(std::string_view text) {
  std::fprintf(stderr, "mqadmin: %.*s\n", static_cast<int>(text.size()), text.data());
  return 1;
}

// Prints the explanation itself on a bad name, so a caller has only to stop on false. Length is
// tested first: an overlong name is reported as too long even if it also holds a bad character.
bool check_queue_name(const std::string& name) {
  if (mqi::valid_queue_name(name)) return true;
  fail("queue name " + mqadmin::quoted(name) + " not valid: " +
       (name.size() > mqi::kMaxNameLength ? "longer than " + std::to_string(mqi::kMaxNameLength) + " characters"
                                          : std::string("empty, or a character other than A-Z a-z 0-9 . / _ %")));
  return false;
}

// The line after a failure that no backend could be chosen for: what MQI_SERVER may hold.
int no_backend() {
  // getenv gives null when the variable is unset, and that must not reach terminal_text.
  const char* server = std::getenv("MQI_SERVER");
  return fail("MQI_SERVER=" + terminal_text(server ? server : "") +
              " names no backend of this build: amqp://HOST[:PORT][/VHOST] or amqps://... for a broker, or "
              "unset it for the embedded store");
}

// Prints the failure, then at most one further line with the most specific cause. The order
// matters: without a backend there is nothing to ask, and a malformed name is explained here
// before any diagnosis is tried. The result is the exit status for the command to return.
int fail_connecting(const std::string& what, const std::string& qmgr, MQLONG reason) {
  fail(what, reason);
  if (!mqi::configured_backend()) return no_backend();
  if (!mqi::valid_qmgr_name(qmgr))
    return fail("queue-manager name " + mqadmin::quoted(qmgr) + " not valid: 1 to " + std::to_string(mqi::kMaxNameLength) +
                " characters of A-Z a-z 0-9 . _ %");
  const Unreachable why = why_unreachable(qmgr, reason);
  // Empty text means the backend has nothing to add, so the reason line already printed stands
  // alone.
  if (why.text.empty()) return kExitFailed;
  fail(qmgr + ": " + why.text);
  // Stopped is tested before missing, so a diagnosis with both set exits as stopped.
  return why.stopped ? kExitStopped : why.missing ? kExitMissing : kExitFailed;
}

// On success out holds the connected session. On failure the message is already printed and the
// result is the exit status, so callers return it without reporting again.
int open_session(const std::string& qmgr, const std::string& what, std::unique_ptr<mqi::Session>& out) {
  if (!mqi::valid_qmgr_name(qmgr)) return fail_connecting(what + " " + qmgr, qmgr, MQRC_Q_MGR_NAME_ERROR);
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend) return fail_connecting(what + " " + qmgr, qmgr, MQRC_Q_MGR_NOT_AVAILABLE);
  if (MQLONG rc = backend->connect(qmgr, out)) return fail_connecting(what + " " + qmgr, qmgr, rc);
  return kExitOk;
}

namespace {

// An unknown connection count is written as null in JSON and UNKNOWN in text, never as 0, which
// would read as an idle queue manager. The JSON format puts no quotes around the name and location
// because json_string supplies them.
void print_state(const std::string& qmgr, const mqi::QmgrState& s, bool json) {
  if (json) {
    std::printf("{\"qmgr\":%s,\"status\":\"%s\",\"connections\":%s,\"store\":%s}\n", json_string(qmgr).c_str(),
                s.running ? "RUNNING" : "STOPPED",
                s.connections_known ? std::to_string(s.connections).c_str() : "null", json_string(s.location).c_str());
    return;
  }
  std::printf("QMGR(%s) STATUS(%s) CONNS(%s) STORE(%s)\n", qmgr.c_str(), s.running ? "RUNNING" : "STOPPED",
              s.connections_known ? std::to_string(s.connections).c_str() : "UNKNOWN", s.location.c_str());
}

int list(mqi::Backend& backend, bool json) {
  std::vector<std::string> names;
  mqi::Unreachable why;
  // This failure concerns the listing as a whole, so it is explained from the why that list_qmgrs
  // fills in and not through fail_connecting, which needs a queue-manager name.
  if (MQLONG rc = backend.list_qmgrs(names, why)) {
    if (why.text.empty()) return fail("list", rc);
    fail("list: " + why.text);
    return why.missing ? kExitMissing : kExitFailed;
  }
  for (const std::string& name : names) {
    mqi::QmgrState state;
    if (!mqi::valid_qmgr_name(name)) continue;
    // A queue manager whose state can't be read is reported on standard error and passed over, so
    // the others still get their lines on standard output.
    if (MQLONG rc = backend.qmgr_state(name, state)) {
      fail_connecting("status " + name, name, rc);
      continue;
    }
    print_state(name, state, json);
  }
  return 0;
}

// The messages on every local queue, through a connection.
MQLONG count_messages(mqi::Backend& backend, const std::string& qmgr, std::int64_t& out) {
  std::unique_ptr<mqi::Session> s;
  if (MQLONG rc = backend.connect(qmgr, s)) return rc;
  std::vector<mqi::QueueStatus> queues;
  MQLONG rc = s->inquire("*", MQQT_LOCAL, queues);
  // Disconnects before rc is looked at, so the session is closed whether or not the inquiry
  // worked.
  s->disconnect();
  out = 0;
  for (const auto& q : queues) out += q.current_depth;
  // No local queue matching "*" is an empty queue manager, not an error: the sum is 0 and the
  // result is MQRC_NONE. On any other failure the sum means nothing, so callers test the result
  // first.
  return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_NONE : rc;
}

// delete refuses a queue manager in use or holding messages unless forced.
int remove(mqi::Backend& backend, const std::string& qmgr, bool force) {
  // With force both checks are skipped and control goes straight to remove_qmgr.
  if (!force) {
    mqi::QmgrState state;
    if (MQLONG rc = backend.qmgr_state(qmgr, state)) return fail_connecting("delete " + qmgr, qmgr, rc);
    // Must come before the count, which opens a connection of its own.
    if (state.connections > 0)
      return fail("delete " + qmgr + ": " + std::to_string(state.connections) +
                  " connected processes; stop the queue manager first, or use --force");
    std::int64_t messages = 0;
    if (!state.running) {
      // A stopped queue manager is counted through a short start and stop.
      if (MQLONG rc = backend.start_qmgr(qmgr)) return fail("delete " + qmgr, rc);
      MQLONG rc = count_messages(backend, qmgr, messages);
      // Stops it again before rc is tested, so a failed count does not leave running a queue
      // manager that was found stopped.
      backend.stop_qmgr(qmgr);
      if (rc != MQRC_NONE) return fail("delete " + qmgr, rc);
    } else if (MQLONG rc = count_messages(backend, qmgr, messages)) {
      return fail("delete " + qmgr, rc);
    }
    // Depths are summed over the local queues: 3, 0 and 2 give 5 messages and a refusal, while all
    // zeros let the removal go on.
    if (messages > 0)
      return fail("delete " + qmgr + ": " + std::to_string(messages) + " messages remain; use --force to delete them");
  }
  if (MQLONG rc = backend.remove_qmgr(qmgr)) return fail_connecting("delete " + qmgr, qmgr, rc);
  std::printf("queue manager %s: delete done\n", qmgr.c_str());
  return 0;
}

}  // namespace

// Every command but list reads args[0] as the queue-manager name, so the caller must have made
// sure it is there. The name is validated once here, ahead of any backend call that uses it.
int manage(const std::string& command, const Options& o) {
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend) {
    fail(o.args.empty() ? command : command + " " + o.args[0], MQRC_Q_MGR_NOT_AVAILABLE);
    return no_backend();
  }
  if (command == "list") return list(*backend, o.json);
  const std::string& qmgr = o.args[0];
  if (!mqi::valid_qmgr_name(qmgr)) return fail_connecting(command + " " + qmgr, qmgr, MQRC_Q_MGR_NAME_ERROR);
  if (command == "delete") return remove(*backend, qmgr, o.force);
  if (command == "status") {
    mqi::QmgrState state;
    if (MQLONG rc = backend->qmgr_state(qmgr, state)) return fail_connecting("status " + qmgr, qmgr, rc);
    print_state(qmgr, state, o.json);
    // The exit status carries the state too, so a script can test for a running queue manager
    // without parsing the line.
    return state.running ? kExitOk : kExitStopped;
  }
  MQLONG rc = MQRC_NONE;
  if (command == "create") {
    rc = backend->create_qmgr(qmgr);
    if (rc != MQRC_NONE) return fail(command + " " + qmgr, rc);
  } else if (command == "start" || command == "stop") {
    // Both are idempotent: the state asked for is the state it is in.
    mqi::QmgrState state;
    if ((rc = backend->qmgr_state(qmgr, state))) return fail_connecting(command + " " + qmgr, qmgr, rc);
    // Compares the present state with the wanted one: start on a running queue manager is true ==
    // true and ends here, as does stop on a stopped one (false == false). Start on a stopped one
    // is false == true and goes on to start_qmgr.
    if (state.running == (command == "start")) {
      std::printf("queue manager %s: already %s\n", qmgr.c_str(), state.running ? "running" : "stopped");
      return 0;
    }
    rc = command == "start" ? backend->start_qmgr(qmgr) : backend->stop_qmgr(qmgr);
    if (rc != MQRC_NONE) return fail_connecting(command + " " + qmgr, qmgr, rc);
  }
  std::printf("queue manager %s: %s done\n", qmgr.c_str(), command.c_str());
  return 0;
}

}  // namespace vxlink::mqadmin
