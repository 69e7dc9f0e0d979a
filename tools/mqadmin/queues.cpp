// The queues of a queue manager as a whole: their definitions written as commands of the
// command language (which `run` replays into an equal queue manager), and a table of their state.
#include "tools/mqadmin/commands.hpp"
#include "tools/mqadmin/files.hpp"
#include "tools/mqadmin/text.hpp"

#include "mqi/core/names.hpp"
#include "mqi/core/queue_attributes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vxlink::mqadmin {
namespace {

// A value as the command language reads it back byte for byte: bare when it is an upper-case
// name, else in quotes with each quote doubled. nullopt for a value no statement can hold (a
// line end, a NUL).
std::optional<std::string> replayable(std::string_view value) {
  if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return std::nullopt;
  const bool bare = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '/' || c == '%';
  });
  if (bare) return std::string(value);
  std::string out = "'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One DEFINE ... REPLACE of `def` with every attribute it has set, or nullopt when a value cannot
// be written.
std::optional<std::string> define_statement(const mqi::QueueDef& def) {
  const auto name = replayable(def.name);
  if (!name) return std::nullopt;
  std::string s = std::string("DEFINE ") + (def.type == MQQT_MODEL ? "QMODEL(" : "QLOCAL(") + *name + ")";
  for (const mqi::QueueAttribute& a : mqi::kQueueAttributes) {
    if (!mqi::is_set(a, def)) continue;
    const auto value = replayable(mqi::command_value(a, def));
    if (!value) return std::nullopt;
    s.append(" ").append(a.keyword).append("(").append(*value).append(")");
  }
  return s + " REPLACE";
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Queues first, the queue manager's attributes last: DEADQ names a queue defined above it.
int export_definitions(const Options& o) {
  std::unique_ptr<mqi::Session> s;
  if (int e = open_session(o.args[0], "export", s)) return e;
  std::vector<mqi::QueueStatus> queues;
  mqi::QmgrAttributes qmgr;
  MQLONG rc = s->inquire("*", MQQT_ALL, queues);
  if (rc == MQRC_NONE || rc == MQRC_UNKNOWN_OBJECT_NAME) rc = s->inquire_qmgr(qmgr);
  s->disconnect();
  if (rc != MQRC_NONE) return fail("export " + o.args[0], rc);
  std::sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.def.name < b.def.name; });
  std::string text = "* Queue definitions written by mqadmin export; replay with: mqadmin run QMNAME FILE\n";
  int status = kExitOk;
  std::size_t written = 0;
  for (const mqi::QueueStatus& q : queues) {
    if (q.temporary) continue;  // made by an open, gone with it
    if (auto statement = define_statement(q.def)) {
      text += *statement + "\n";
      ++written;
      continue;
    }
    status = fail("export: queue " + quoted(q.def.name) + " has a value with a line end or NUL, which no command "
                  "can carry; left out, define it by hand");
  }
  const auto deadq = replayable(qmgr.dead_letter_queue);
  text += "ALTER QMGR DEADQ(" + (deadq ? *deadq : std::string("''")) + ")\n";
  if (o.args.size() == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return status;
  }
  if (int error = write_whole(o.args[1], text, [](int) { return 0; }))
    return fail("cannot write " + o.args[1] + ": " + std::strerror(error));
  std::fprintf(stderr, "exported %zu queue definitions of %s to %s\n", written, o.args[0].c_str(), o.args[1].c_str());
  return status;
}

int list_queues(const Options& o) {
  std::unique_ptr<mqi::Session> s;
  if (int e = open_session(o.args[0], "queues", s)) return e;
  std::vector<mqi::QueueStatus> queues;
  MQLONG rc = s->inquire("*", MQQT_LOCAL, queues);
  s->disconnect();
  if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return fail("queues " + o.args[0], rc);
  std::sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.def.name < b.def.name; });
  const std::int64_t now = now_ms();
  std::size_t width = 5;
  for (const auto& q : queues) width = std::max(width, q.def.name.size());
  if (!o.json)
    std::printf("%-*s %9s %9s %5s %7s %7s %6s %8s\n", static_cast<int>(width), "QUEUE", "CURDEPTH", "MAXDEPTH",
                "FULL", "IPPROCS", "OPPROCS", "UNCOM", "MSGAGE");
  for (const auto& q : queues) {
    const long full = q.def.max_depth > 0 ? static_cast<long>(100LL * q.current_depth / q.def.max_depth) : 0;
    // Seconds since the oldest message was put; "-" for an empty queue or a backend that keeps no time.
    std::string age = q.traffic_known && q.oldest_put_ms ? std::to_string(std::max<std::int64_t>(0, (now - q.oldest_put_ms) / 1000))
                                                        : std::string();
    if (o.json) {
      std::printf("{\"queue\":%s,\"curdepth\":%d,\"maxdepth\":%d,\"full\":%ld,\"ipprocs\":%d,\"opprocs\":%d,"
                  "\"uncom\":%d,\"msgage\":%s}\n",
                  json_string(q.def.name).c_str(), q.current_depth, q.def.max_depth, full, q.input_handles,
                  q.output_handles, q.uncommitted, age.empty() ? "null" : age.c_str());
      continue;
    }
    std::printf("%-*s %9d %9d %4ld%% %7d %7d %6d %8s\n", static_cast<int>(width), terminal_text(q.def.name).c_str(),
                q.current_depth, q.def.max_depth, full, q.input_handles, q.output_handles, q.uncommitted,
                age.empty() ? "-" : age.c_str());
  }
  return kExitOk;
}

}  // namespace vxlink::mqadmin
