/*
 * Turns one Snapshot into the texts the monitor serves: metrics, a health answer and JSON. Nothing
 * here samples or locks; each function works from the snapshot it is given, so an answer shows a
 * single moment. metrics_text() writes through Exposition, which emits a family's heading and then
 * runs the callback at once, so the lambdas may capture locals by reference. Values the backend
 * cannot tell, marked by a flag or a negative counter, leave their whole family out.
 */
#include "tools/monitor/render.hpp"

#include "tools/mqadmin/text.hpp"

#include <functional>

namespace vxlink::monitor {
namespace {

// A label value: backslash, quote and line end escaped.
std::string label(std::string_view v) {
  // A raw quote would end the value early and a raw line end would cut the sample's line in two,
  // so a"b becomes a\"b.
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

class Exposition {
 public:
  // One metric family: its HELP and TYPE lines, then `samples` adds its lines.
  void family(const char* name, const char* type, const char* help, const std::function<void()>& samples) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    // Kept for sample(), which writes it on every line; a sample added outside its own family's
    // callback would carry the name of the family before.
    name_ = name;
    samples();
  }
  void sample(const std::string& labels, std::int64_t value) {
    out_ += name_ + "{" + labels + "} " + std::to_string(value) + "\n";
  }
  void comment(const std::string& text) { out_ += "# " + text + "\n"; }
  // Moves the text out, so it has to be the last call.
  std::string take() { return std::move(out_); }

 private:
  std::string out_, name_;
};

}  // namespace

std::string metrics_text(const Snapshot& s, std::string_view version) {
  Exposition e;
  const std::string qm = "qmgr=\"" + label(s.qmgr) + "\"";
  e.family("vxlink_monitor_build_info", "gauge", "Always 1; the monitor's version as a label.",
           [&] { e.sample("version=\"" + label(version) + "\"", 1); });
  // Zero means that nothing was sampled yet. The division drops the milliseconds: 1999 is reported
  // as 1.
  if (s.at_ms != 0)
    e.family("vxlink_monitor_last_sample_timestamp_seconds", "gauge",
             "When the monitor last sampled the queue manager, successfully or not, in Unix seconds.",
             [&] { e.sample(qm, s.at_ms / 1000); });
  // Writes one family with a line for each queue. When `known` is false even the heading is left
  // out; with no queues the heading stands alone.
  auto per_queue = [&](const char* name, const char* type, const char* help, auto value, bool known = true) {
    if (!known) return;
    e.family(name, type, help, [&] {
      for (const auto& q : s.queues) e.sample(qm + ",queue=\"" + label(q.def.name) + "\"", value(q));
    });
  };
  // A snapshot from before the first sample has an empty error too, so the time has to be tested
  // as well.
  const bool up = s.error.empty() && s.at_ms != 0;
  e.family("vxlink_qmgr_up", "gauge", "1 when the last sample of the queue manager succeeded, else 0.",
           [&] { e.sample(qm, up ? 1 : 0); });
  if (s.state.connections_known)
    e.family("vxlink_qmgr_connections", "gauge", "Live connections to the queue manager, this monitor's included.",
             [&] { e.sample(qm, s.state.connections); });
  // Zero is a real count and is written; only a negative value means not told.
  if (s.state.backout_moves >= 0)
    e.family("vxlink_qmgr_backout_moves_total", "counter",
             "Messages moved to a backout or dead-letter queue after reaching their backout threshold.",
             [&] { e.sample(qm, s.state.backout_moves); });
  if (s.state.counters.commits >= 0)
    e.family("vxlink_qmgr_commits_total", "counter",
             "Write transactions the queue manager committed, those that needed no sync included, "
             "since its shared file was made.",
             [&] { e.sample(qm, s.state.counters.commits); });
  if (s.state.counters.syncs >= 0)
    e.family("vxlink_qmgr_syncs_total", "counter",
             "Syncs of the queue manager's log to the disk, each covering every commit written before it, "
             "since its shared file was made.",
             [&] { e.sample(qm, s.state.counters.syncs); });
  if (s.state.counters.combined >= 0)
    e.family("vxlink_qmgr_combined_units_total", "counter",
             "Units of work written in the transaction of another connection's commit, "
             "since the queue manager's shared file was made.",
             [&] { e.sample(qm, s.state.counters.combined); });
  // The first queue's flag stands for the whole list. An empty list counts as not known, which
  // drops the age, put and got families.
  const bool traffic = !s.queues.empty() && s.queues.front().traffic_known;
  per_queue("vxlink_queue_depth", "gauge", "Messages on the queue, those held by units of work included.",
            [](const mqi::QueueStatus& q) { return q.current_depth; });
  per_queue("vxlink_queue_max_depth", "gauge", "The queue's MAXDEPTH: puts beyond it fail with 2053.",
            [](const mqi::QueueStatus& q) { return q.def.max_depth; });
  per_queue("vxlink_queue_uncommitted", "gauge", "Messages of the queue held by uncommitted units of work.",
            [](const mqi::QueueStatus& q) { return q.uncommitted; });
  per_queue("vxlink_queue_open_input_handles", "gauge", "Handles open for input on the queue.",
            [](const mqi::QueueStatus& q) { return q.input_handles; });
  per_queue("vxlink_queue_open_output_handles", "gauge", "Handles open for output on the queue.",
            [](const mqi::QueueStatus& q) { return q.output_handles; });
  // Sampled at 10500 with the oldest put at 8000, the age is 2 whole seconds. The lower bound of 0
  // covers a put time later than the sample's.
  per_queue("vxlink_queue_oldest_message_age_seconds", "gauge", "Age of the oldest message on the queue (0: empty).",
            [&](const mqi::QueueStatus& q) { return q.oldest_put_ms ? std::max<std::int64_t>(0, (s.at_ms - q.oldest_put_ms) / 1000) : 0; },
            traffic);
  per_queue("vxlink_queue_messages_put_total", "counter", "Messages put to the queue and committed since it was defined.",
            [](const mqi::QueueStatus& q) { return q.puts; }, traffic);
  per_queue("vxlink_queue_messages_got_total", "counter", "Messages got from the queue and committed since it was defined.",
            [](const mqi::QueueStatus& q) { return q.gets; }, traffic);
  e.family("vxlink_monitor_alert_queue_unreadable", "gauge", "Messages on the alert queue that are no monitor record.",
           [&] { e.sample(qm, s.unreadable); });
  if (!traffic) e.comment("not told by this backend: connections, message age, messages put and got");
  // Written only after a successful sample, since a failed one does not show what the backend can
  // tell.
  if (up && s.state.counters.commits < 0) e.comment("not told by this backend: commits, syncs, combined units");
  return e.take();
}

// The order of the tests matters: a snapshot not yet taken has no error either, and the running
// state means something only once the sample is known to have succeeded.
Health health(const Snapshot& s) {
  if (s.at_ms == 0) return {503, "no sample of " + s.qmgr + " yet\n"};
  if (!s.error.empty()) return {503, s.error + "\n"};
  if (!s.state.running) return {503, s.qmgr + ": stopped\n"};
  return {200, "ok\n"};
}

// Builds the JSON by hand. Every name and text goes through json_string() for its quotes and
// escapes, while numbers are appended bare.
std::string state_json(const Snapshot& s) {
  using mqadmin::json_string;
  std::string out = "{\"qmgr\":" + json_string(s.qmgr) + ",\"at\":" + std::to_string(s.at_ms) +
                    ",\"error\":" + json_string(s.error) + ",\"location\":" + json_string(s.state.location) +
                    ",\"queues\":[";
  // The comma goes before each element but the first, so the list ends without one and an empty
  // list stays valid.
  for (std::size_t i = 0; i < s.queues.size(); ++i)
    out += std::string(i ? "," : "") + "{\"name\":" + json_string(s.queues[i].def.name) +
           ",\"depth\":" + std::to_string(s.queues[i].current_depth) + ",\"maxdepth\":" +
           std::to_string(s.queues[i].def.max_depth) + "}";
  out += "],\"samples\":[";
  bool first = true;
  // History runs from oldest to newest. A sample at 1000 with queue A at depth 3 becomes
  // [1000,{"A":3}], and one without queues [1000,{}].
  for (const Sample& sample : s.history) {
    out += std::string(first ? "" : ",") + "[" + std::to_string(sample.at_ms) + ",{";
    bool inner = true;
    for (const auto& [name, depth] : sample.depths) {
      out += std::string(inner ? "" : ",") + json_string(name) + ":" + std::to_string(depth);
      inner = false;
    }
    out += "}]";
    first = false;
  }
  // Writes its own leading comma, so the array before it must already be closed. Records keep the
  // snapshot's order, newest last.
  auto list = [&](const char* name, const std::vector<mqadmin::RecordFields>& records) {
    out += std::string(",\"") + name + "\":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i) out += ',';
      out += mqadmin::record_json(records[i]);
    }
    out += "]";
  };
  out += "]";
  list("alerts", s.alerts);
  list("statistics", s.statistics);
  return out + ",\"records_at\":" + std::to_string(s.records_at_ms) + ",\"unreadable\":" + std::to_string(s.unreadable) + "}";
}

}  // namespace vxlink::monitor
