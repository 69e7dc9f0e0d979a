#include "run.hpp"

#include "core/reasons.hpp"

#include <algorithm>
#include <charconv>

namespace vxlink::mqadmin {
namespace {

using mqi::QueueDef;
using mqi::QueueStatus;

struct Failure {
  MQLONG reason = 0;   // nonzero: a queue-manager reason
  std::string text;    // otherwise what was wrong with the command
};

bool number(const std::string& s, long lo, long hi, MQLONG& out) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = static_cast<MQLONG>(v);
  return true;
}

// Applies the attributes of a DEFINE or ALTER to `def`.
bool apply(const Command& cmd, QueueDef& def, Failure& f) {
  for (const auto& [key, value] : cmd.values) {
    bool ok = true;
    if (key == "MAXDEPTH") ok = number(value, 0, 999999999, def.max_depth);
    else if (key == "MAXMSGL") ok = number(value, 0, 104857600, def.max_msg_length);
    else if (key == "DEFPRTY") ok = number(value, 0, 9, def.default_priority);
    else if (key == "DEFPSIST") {
      ok = value == "YES" || value == "NO";
      def.default_persistent = value == "YES";
    } else if (key == "DESCR") def.description = value;
    else if (key == "REPLICATED") {
      ok = value == "YES" || value == "NO";
      def.replicated = value == "YES";
    }
    else {
      f.text = "unknown attribute " + key;
      return false;
    }
    if (!ok) {
      f.text = "value not valid for " + key + ": " + value;
      return false;
    }
  }
  for (const std::string& flag : cmd.flags)
    if (flag != "REPLACE" && flag != "NOREPLACE" && flag != "PURGE") {
      f.text = "unknown keyword " + flag;
      return false;
    }
  return true;
}

bool has_flag(const Command& cmd, std::string_view flag) {
  return std::find(cmd.flags.begin(), cmd.flags.end(), flag) != cmd.flags.end();
}

std::string type_name(MQLONG type) { return type == MQQT_MODEL ? "QMODEL" : "QLOCAL"; }

void display(const Command& cmd, const std::vector<QueueStatus>& queues, std::FILE* out) {
  bool all = has_flag(cmd, "ALL");
  auto asked = [&](std::string_view attr) { return all || has_flag(cmd, attr); };
  for (const QueueStatus& q : queues) {
    std::string line = "QUEUE(" + q.def.name + ")";
    if (cmd.object == "QSTATUS") {
      bool none = cmd.flags.empty();
      line += " TYPE(QUEUE)";
      if (none || asked("CURDEPTH")) line += " CURDEPTH(" + std::to_string(q.current_depth) + ")";
      if (none || asked("IPPROCS")) line += " IPPROCS(" + std::to_string(q.input_handles) + ")";
      if (none || asked("OPPROCS")) line += " OPPROCS(" + std::to_string(q.output_handles) + ")";
      if (none || asked("UNCOM")) line += " UNCOM(" + std::to_string(q.uncommitted) + ")";
    } else {
      line += " TYPE(" + type_name(q.def.type) + ")";
      if (asked("CURDEPTH") && q.def.type == MQQT_LOCAL)
        line += " CURDEPTH(" + std::to_string(q.current_depth) + ")";
      if (asked("MAXDEPTH")) line += " MAXDEPTH(" + std::to_string(q.def.max_depth) + ")";
      if (asked("MAXMSGL")) line += " MAXMSGL(" + std::to_string(q.def.max_msg_length) + ")";
      if (asked("DEFPSIST")) line += std::string(" DEFPSIST(") + (q.def.default_persistent ? "YES" : "NO") + ")";
      if (asked("DEFPRTY")) line += " DEFPRTY(" + std::to_string(q.def.default_priority) + ")";
      if (asked("DESCR")) line += " DESCR('" + q.def.description + "')";
      // A queue manager on one machine keeps no replicas: its queues show NO when asked, and ALL
      // leaves it out.
      if (has_flag(cmd, "REPLICATED") || (all && q.def.replicated))
        line += std::string(" REPLICATED(") + (q.def.replicated.value_or(false) ? "YES" : "NO") + ")";
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

Failure execute(mqi::Session& s, const Command& cmd, std::FILE* out) {
  Failure f;
  MQLONG type = cmd.object == "QMODEL" ? MQQT_MODEL : cmd.object == "QLOCAL" ? MQQT_LOCAL : MQQT_ALL;
  std::string done;
  if (cmd.verb == "DISPLAY") {
    static constexpr std::string_view known[] = {"ALL", "CURDEPTH", "MAXDEPTH", "MAXMSGL", "DEFPSIST",
                                                 "DEFPRTY", "DESCR", "REPLICATED", "IPPROCS", "OPPROCS", "UNCOM", "TYPE"};
    for (const std::string& flag : cmd.flags)
      if (std::find(std::begin(known), std::end(known), flag) == std::end(known)) {
        f.text = "unknown attribute " + flag;
        return f;
      }
    std::vector<QueueStatus> queues;
    f.reason = s.inquire(cmd.name, cmd.object == "QSTATUS" ? MQQT_LOCAL : type, queues);
    if (f.reason == MQRC_NONE) display(cmd, queues, out);
    return f;
  }
  if (cmd.verb == "DEFINE" || cmd.verb == "ALTER") {
    QueueDef def;
    def.name = cmd.name;
    def.type = type;
    bool alter = cmd.verb == "ALTER";
    if (alter) {
      std::vector<QueueStatus> found;
      f.reason = s.inquire(cmd.name, MQQT_ALL, found);
      if (f.reason != MQRC_NONE) return f;
      if (found.size() != 1 || found[0].def.type != type) {
        f.reason = found.size() == 1 ? MQRC_OBJECT_TYPE_ERROR : MQRC_UNKNOWN_OBJECT_NAME;
        return f;
      }
      def = found[0].def;
    }
    if (!apply(cmd, def, f)) return f;
    f.reason = s.define(def, has_flag(cmd, "REPLACE"), alter);
    done = alter ? "altered" : "defined";
  } else if (cmd.verb == "DELETE") {
    f.reason = s.remove(cmd.name, has_flag(cmd, "PURGE"));
    done = "deleted";
  } else {
    f.reason = s.clear(cmd.name);
    done = "cleared";
  }
  if (f.reason == MQRC_NONE) std::fprintf(out, "QUEUE(%s) %s\n", cmd.name.c_str(), done.c_str());
  return f;
}

}  // namespace

int run_script(mqi::Session& session, std::string_view script, std::FILE* out, std::FILE* err) {
  int failures = 0;
  for (const Statement& st : split_statements(script)) {
    std::string error;
    std::optional<Command> cmd = parse_command(st.text, error);
    if (!cmd) {
      std::fflush(out);
      std::fprintf(err, "line %d: %s: %s\n", st.line, st.text.c_str(), error.c_str());
      ++failures;
      continue;
    }
    Failure f = execute(session, *cmd, out);
    if (f.reason == MQRC_NONE && f.text.empty()) continue;
    std::fflush(out);  // keep answers and failures in the order of the statements
    ++failures;
    std::string what = cmd->verb + " " + cmd->object + "(" + cmd->name + ")";
    if (f.reason != MQRC_NONE) {
      std::string_view text = mqi::reason_text(f.reason);
      std::fprintf(err, "line %d: %s: MQRC %d (%.*s)\n", st.line, what.c_str(), static_cast<int>(f.reason),
                   static_cast<int>(text.size()), text.data());
    } else {
      std::fprintf(err, "line %d: %s: %s\n", st.line, what.c_str(), f.text.c_str());
    }
  }
  return failures;
}

}  // namespace vxlink::mqadmin
