// Any bytes as a script of the admin tool's command language, each statement run against a
// scratch embedded queue manager made once per process in a private store directory. Besides
// no crash and no sanitizer report, each statement must end in success or one failure line:
// the parser's or the command's fault, or a reason code the admin calls document. A name longer
// than 48 characters never succeeds; a queue just defined shows in DISPLAY; and after every input
// the queue manager still answers. The queue manager is put back as it was made after each input
// (what the input defined deleted, what it altered restored), so every input meets the same one.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mqi/core/names.hpp"
#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"
#include "tools/mqadmin/run.hpp"
#include "tests/fuzz/scratch_dir.hpp"
#include "tools/mqadmin/script.hpp"
#include "tools/mqadmin/text.hpp"

namespace {

namespace mqi = vxlink::mqi;
namespace mqadmin = vxlink::mqadmin;

constexpr std::string_view kQmgr = "FUZZ.QM";
constexpr long kReopenEvery = 512;  // inputs between two checks that the queue manager opens anew

// Traps on a broken invariant, first saying what was printed when that is known.
void check(bool ok, std::string_view printed = {}) {
  if (ok) return;
  if (!printed.empty()) std::fprintf(stderr, "broken invariant after: %s\n", mqadmin::escaped(printed).c_str());
  __builtin_trap();
}

bool same(const mqi::QueueDef& a, const mqi::QueueDef& b) {
  return a.name == b.name && a.type == b.type && a.max_depth == b.max_depth && a.max_msg_length == b.max_msg_length &&
         a.default_persistent == b.default_persistent && a.default_priority == b.default_priority &&
         a.description == b.description && a.backout_threshold == b.backout_threshold &&
         a.backout_queue == b.backout_queue;
}

// The queue manager as it was made: its queues and its attributes.
struct Baseline {
  std::vector<mqi::QueueDef> queues;
  mqi::QmgrAttributes attributes;
};

std::vector<mqi::QueueDef> queues_of(mqi::Session& s) {
  std::vector<mqi::QueueStatus> found;
  check(s.inquire("*", MQQT_ALL, found) == MQRC_NONE);
  std::vector<mqi::QueueDef> defs;
  for (const auto& q : found) defs.push_back(q.def);
  return defs;
}

struct Scratch {
  mqi::Backend* backend = nullptr;
  std::unique_ptr<mqi::Session> session;
  Baseline baseline;
  long inputs = 0;

  Scratch() {
    setenv("MQI_STORE_DIR", vxlink::fuzz::scratch_dir().c_str(), 1);
    setenv("MQI_QUIET", "1", 1);  // refusals are expected by the thousand; their log lines are noise
    unsetenv("MQI_SERVER");
    backend = mqi::configured_backend();
    check(backend != nullptr && backend->create_qmgr(kQmgr) == MQRC_NONE);
    connect();
    baseline.queues = queues_of(*session);
    check(session->inquire_qmgr(baseline.attributes) == MQRC_NONE);
  }

  void connect() { check(backend->connect(kQmgr, session) == MQRC_NONE && session != nullptr); }

  // Deletes the queues the input made and restores those it altered or deleted; proves the queue
  // manager still answers, and now and then that it opens again from its store.
  void reset() {
    for (const mqi::QueueDef& q : queues_of(*session)) {
      auto kept = std::find_if(baseline.queues.begin(), baseline.queues.end(),
                               [&](const mqi::QueueDef& b) { return b.name == q.name; });
      if (kept == baseline.queues.end()) check(session->remove(q.name, true) == MQRC_NONE);
      else if (!same(*kept, q)) check(session->define(*kept, true, false) == MQRC_NONE);
    }
    for (const mqi::QueueDef& b : baseline.queues) {
      std::vector<mqi::QueueStatus> found;
      if (session->inquire(b.name, MQQT_ALL, found) == MQRC_UNKNOWN_OBJECT_NAME)
        check(session->define(b, false, false) == MQRC_NONE);
    }
    mqi::QmgrAttributes now;
    check(session->inquire_qmgr(now) == MQRC_NONE);
    if (now.dead_letter_queue != baseline.attributes.dead_letter_queue)
      check(session->alter_qmgr(baseline.attributes) == MQRC_NONE);
    if (++inputs % kReopenEvery == 0) {
      check(session->disconnect() == MQRC_NONE);
      mqi::QmgrState state;
      check(backend->qmgr_state(kQmgr, state) == MQRC_NONE && state.running);
      connect();
    }
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// What one statement printed, answers and failures apart.
struct Outcome {
  int failures = 0;
  std::string out, err;
};

Outcome run(mqi::Session& s, std::string_view statement) {
  Outcome o;
  char* out = nullptr;
  char* err = nullptr;
  std::size_t out_size = 0, err_size = 0;
  FILE* out_file = open_memstream(&out, &out_size);
  FILE* err_file = open_memstream(&err, &err_size);
  check(out_file && err_file);
  o.failures = mqadmin::run_script(s, statement, {std::string(kQmgr), false}, out_file, err_file);
  std::fclose(out_file);
  std::fclose(err_file);
  o.out.assign(out, out_size);
  o.err.assign(err, err_size);
  std::free(out);
  std::free(err);
  return o;
}

// The reasons the administration calls give (see core/backend.hpp), and the one for a name of
// characters a name cannot hold.
bool documented_reason(MQLONG reason) {
  static constexpr MQLONG reasons[] = {MQRC_UNKNOWN_OBJECT_NAME, MQRCCF_OBJECT_ALREADY_EXISTS, MQRC_OBJECT_TYPE_ERROR,
                                       MQRC_Q_NOT_EMPTY,         MQRC_OBJECT_IN_USE,           MQRC_CONNECTION_BROKEN,
                                       MQRC_RESOURCE_PROBLEM,    MQRC_OBJECT_NAME_ERROR};
  return std::find(std::begin(reasons), std::end(reasons), reason) != std::end(reasons) &&
         mqi::reason_name(reason) != "MQRC_UNKNOWN";
}

// A failure line "line 1: WHAT: MQRC n (text)" with a documented reason and its own text, or
// "line 1: WHAT: fault" with a fault the command language names; WHAT escaped, whole.
void check_failure(const std::string& err, const std::string& what) {
  const std::string prefix = "line 1: " + mqadmin::escaped(what) + ": ";
  check(err.size() > prefix.size() + 1 && err.starts_with(prefix) && err.back() == '\n', err);
  std::string_view rest(err);
  rest.remove_prefix(prefix.size());
  rest.remove_suffix(1);
  check(rest.find('\n') == std::string_view::npos, err);
  if (!rest.starts_with("MQRC ")) return;  // a fault of the command, in words
  rest.remove_prefix(5);
  MQLONG reason = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
    reason = reason * 10 + (rest[digits++] - '0');
  check(digits > 0 && digits < 6 && documented_reason(reason), err);
  check(rest.substr(digits) == " (" + std::string(mqi::reason_text(reason)) + ")", err);
}

// A queue name among the values longer than a name can be.
bool over_long_value(const mqadmin::Command& cmd) {
  for (const char* key : {"BOQNAME", "DEADQ"})
    if (auto it = cmd.values.find(key); it != cmd.values.end() && it->second.size() > mqi::kMaxNameLength) return true;
  return false;
}

void run_statement(mqi::Session& s, const std::string& text) {
  std::string error;
  const auto cmd = mqadmin::parse_command(text, error);
  const Outcome o = run(s, text);
  check(o.failures == 0 || o.failures == 1);
  if (!cmd) {
    check(o.failures == 1 && o.err == "line 1: " + mqadmin::escaped(text) + ": " + mqadmin::escaped(error) + "\n");
    return;
  }
  check(cmd->name.size() <= mqi::kMaxNameLength);
  if (over_long_value(*cmd)) check(o.failures == 1);
  const std::string what = cmd->object == "QMGR" ? cmd->verb + " QMGR" : cmd->verb + " " + cmd->object + "(" + cmd->name + ")";
  if (o.failures == 1) {
    check_failure(o.err, what);
    return;
  }
  check(o.err.empty());
  if (cmd->verb != "DEFINE") return;
  // Defined means there: a valid whole name, shown by DISPLAY with its type.
  check(mqi::valid_queue_name(cmd->name));
  const Outcome shown = run(s, "DISPLAY QUEUE('" + cmd->name + "')");
  const std::string type = cmd->object == "QMODEL" ? "QMODEL" : "QLOCAL";
  check(shown.failures == 0 && shown.out.starts_with("QUEUE(" + cmd->name + ") TYPE(" + type + ")"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& qm = scratch();
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  for (const auto& statement : mqadmin::split_statements(script)) {
    // Each statement runs on its own, so that its outcome is known; one whose text would split
    // otherwise when read again (a trailing continuation mark at the end of the input) is skipped.
    const auto again = mqadmin::split_statements(statement.text);
    if (again.size() != 1 || again[0].text != statement.text) continue;
    if (mqadmin::is_end(statement)) {
      // END is no command: it ends a script, quietly and without a failure.
      const Outcome o = run(*qm.session, statement.text);
      check(o.failures == 0 && o.out.empty() && o.err.empty());
      continue;
    }
    run_statement(*qm.session, statement.text);
  }
  qm.reset();
  return 0;
}
