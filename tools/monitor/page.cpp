/*
 * Renders a snapshot of the sampler's data as complete HTML pages: one overview of the queues and
 * one page per queue. Small helpers turn times, rates, plots and tables into strings, and the two
 * public functions join them between head and kTail. Rates and plot lines are worked out again
 * from the sample history for every page, so nothing is kept between calls. Text that comes from
 * the queue manager goes through esc before it enters the markup, while headings, ids and colours
 * are fixed text and go in as they are.
 */
#include "tools/monitor/page.hpp"

#include "tools/monitor/site.hpp"
#include "tools/mqadmin/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

namespace vxlink::monitor {
namespace {

// A queue at this share of its MAXDEPTH or more is highlighted.
constexpr double kNearFull = 0.8;

// Text from the queue manager as HTML text or attribute: shown as terminal_text shows it, the
// markup characters escaped.
std::string esc(std::string_view text) {
  // terminal_text runs first and the escaping second, so the entities added here are not altered
  // in turn. Both quote characters are covered because the result also stands inside attributes
  // such as data-queue.
  std::string out;
  for (char c : mqadmin::terminal_text(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Takes milliseconds since the epoch and drops the fraction. Zero or less stands for an event that
// has not happened, so a queue without a last put reads "never".
std::string local_time(std::int64_t ms) {
  if (ms <= 0) return "never";
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The zone the page's times are in, as "+01:00 (CET)".
std::string zone() {
  // Uses the offset in force now. local_time applies the offset of the time it prints, so the two
  // can differ for samples taken before a clock change.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%z (%Z)", &local);
  std::string z = text;
  // strftime gives "+0100 (CET)"; the colon goes in after the sign and the two hour digits. Text
  // without a leading sign is left as it is.
  if (z.size() > 5 && (z[0] == '+' || z[0] == '-')) z.insert(3, ":");
  return z;
}

// A record's DATE (MMDDYYYY, as courier writes it) and TIME in the page's one form; a date of
// another shape shows as it is.
std::string record_time(const mqadmin::RecordFields& r) {
  // For example, a DATE of 03152024 is put together from its parts as 2024-03-15.
  const std::string d = mqadmin::record_value(r, "DATE"), t = mqadmin::record_value(r, "TIME");
  const bool mmddyyyy = d.size() == 8 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  return (mmddyyyy ? d.substr(4, 4) + "-" + d.substr(0, 2) + "-" + d.substr(2, 2) : d) + " " + t;
}

// Puts and gets per second of each queue between consecutive samples that count them.
struct Rate {
  // The time of the later of the two samples compared; overview_html relies on this to tell a
  // current rate from an old one.
  std::int64_t at_ms;
  double puts, gets;
};
// Divides the growth of each counter by the time between neighbouring samples: 100 puts in one
// sample and 150 in the next, 5 seconds later, give 10 per second. A history of n samples
// therefore gives a queue at most n - 1 rates, and an empty or single-sample history gives none.
std::map<std::string, std::vector<Rate>> rates(const std::deque<Sample>& history) {
  std::map<std::string, std::vector<Rate>> out;
  for (std::size_t i = 1; i < history.size(); ++i) {
    const Sample &a = history[i - 1], &b = history[i];
    const double seconds = static_cast<double>(b.at_ms - a.at_ms) / 1000;
    // Equal times would divide by zero, and a clock set back would give negative rates.
    if (seconds <= 0) continue;
    for (const auto& [name, now] : b.traffic) {
      const auto before = a.traffic.find(name);
      // A queue deleted and defined again counts from 0: no rate across that.
      if (before == a.traffic.end() || now.first < before->second.first || now.second < before->second.second) continue;
      out[name].push_back({b.at_ms, static_cast<double>(now.first - before->second.first) / seconds,
                           static_cast<double>(now.second - before->second.second) / seconds});
    }
  }
  return out;
}

std::string number(double v) {
  char text[32];
  // Whole numbers and values from 100 up show no decimals, others show one: 5 gives "5", 12.34
  // gives "12.3" and 123.4 gives "123". Testing for 100 first also keeps huge values away from the
  // cast to long long, which would be undefined for them.
  std::snprintf(text, sizeof text, v >= 100 || v == static_cast<double>(static_cast<long long>(v)) ? "%.0f" : "%.1f", v);
  return text;
}

// Handed out in this order by depth_lines, which starts over when they run out.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// One line of a plot: its points (time, value), and how it is drawn.
struct Line {
  std::string name, colour;
  bool dashed = false;
  std::vector<std::pair<std::int64_t, double>> points;
};

// Draws in two passes: the first finds the time span and the greatest value over all lines, the
// second scales each point by them. All lines thus share one scale. id and label enter the markup
// unescaped, so callers must pass fixed text; line names are escaped here.
std::string plot(const std::string& id, const std::string& label, const std::vector<Line>& lines) {
  constexpr int w = 800, h = 220, left = 50, right = 10, top = 10, bottom = 28;
  std::int64_t t0 = 0, t1 = 0;
  // Starting at 1 keeps the divisor in y above zero when there are no points or when every value
  // is 0.
  double max = 1;
  for (const Line& l : lines)
    for (const auto& [t, v] : l.points) {
      // A t0 of 0 means that no point has been seen yet; a plain minimum would stay at 0 and
      // stretch the axis back to 1970.
      t0 = t0 == 0 ? t : std::min(t0, t);
      t1 = std::max(t1, t);
      max = std::max(max, v);
    }
  // Maps times onto 740 units between 50 and 790. When all points share one time there is no span
  // to divide by, and they sit at the right edge, 790.
  const auto x = [&](std::int64_t t) { return left + (t1 > t0 ? static_cast<double>(t - t0) / static_cast<double>(t1 - t0) : 1.0) * (w - left - right); };
  // SVG counts y downwards, hence 1 - v / max: the greatest value lands at 10 and zero at 192, on
  // the horizontal axis.
  const auto y = [&](double v) { return top + (1 - v / max) * (h - top - bottom); };
  char buf[160];
  std::string out = "<svg id=\"" + id + "\" width=\"800\" height=\"220\" viewBox=\"0 0 800 220\" role=\"img\" aria-label=\"" +
                    label + "\">";
  std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#888\"/>", left, y(0), w - right, y(0));
  out += buf;
  std::snprintf(buf, sizeof buf, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%.1f\" stroke=\"#888\"/>", left, top, left, y(0));
  out += buf;
  out += "<text x=\"4\" y=\"" + std::to_string(top + 10) + "\" font-size=\"11\">" + number(max) + "</text>";
  out += "<text x=\"4\" y=\"" + std::to_string(h - bottom) + "\" font-size=\"11\">0</text>";
  // Without points there are no times to label; local_time would print "never" at both ends.
  if (t1 > 0) {
    out += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(h - 8) + "\" font-size=\"11\">" +
           local_time(t0) + "</text>";
    // Starts 120 units before the right end of the axis, at 670, to leave room for the date and
    // time.
    out += "<text x=\"" + std::to_string(w - right - 120) + "\" y=\"" + std::to_string(h - 8) + "\" font-size=\"11\">" +
           local_time(t1) + "</text>";
  }
  std::string legend;
  for (const Line& l : lines) {
    std::string points;
    for (const auto& [t, v] : l.points) {
      std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", points.empty() ? "" : " ", x(t), y(v));
      points += buf;
    }
    // SVG fills a polyline with black by default, so fill must be "none" for a bare line.
    out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + l.colour + "\" stroke-width=\"2\"" +
           (l.dashed ? " stroke-dasharray=\"5,3\"" : "") + " data-queue=\"" + esc(l.name) + "\"/>";
    legend += "<span><i style=\"background:" + l.colour + "\"></i>" + esc(l.name) + "</span>";
  }
  return out + "</svg><div class=\"legend\">" + legend + "</div>";
}

// Regroups the history from depths per sample to one line per queue, for the queues that shown
// accepts. Points keep the order of the history. A queue missing from some samples just has fewer
// points, and its line runs straight across the gap.
std::vector<Line> depth_lines(const std::deque<Sample>& history, const std::function<bool(const std::string&)>& shown) {
  std::map<std::string, Line> by_name;
  for (const Sample& s : history)
    for (const auto& [name, depth] : s.depths)
      if (shown(name)) by_name[name].points.emplace_back(s.at_ms, depth);
  std::vector<Line> lines;
  std::size_t i = 0;
  for (auto& [name, line] : by_name) {
    line.name = name;
    // The map is sorted by name, so the colour follows the alphabetical position among the queues
    // shown. The ninth queue gets the first colour again, and a new queue can shift the colours of
    // those after it.
    line.colour = kColours[i++ % std::size(kColours)];
    lines.push_back(std::move(line));
  }
  return lines;
}

// Puts solid, gets dashed, in the colour of the queue's depth line.
std::vector<Line> rate_lines(const std::map<std::string, std::vector<Rate>>& all, const std::vector<Line>& depths) {
  std::vector<Line> lines;
  for (const Line& d : depths) {
    // The depth lines decide which queues are drawn and in what order; that is how the page of one
    // queue limits the rates to its own. A queue with no rate yet is left out.
    const auto it = all.find(d.name);
    if (it == all.end()) continue;
    Line puts{d.name + " puts/s", d.colour, false, {}}, gets{d.name + " gets/s", d.colour, true, {}};
    for (const Rate& r : it->second) {
      puts.points.emplace_back(r.at_ms, r.puts);
      gets.points.emplace_back(r.at_ms, r.gets);
    }
    lines.push_back(std::move(puts));
    lines.push_back(std::move(gets));
  }
  return lines;
}

// title enters the markup as it is, so callers escape it first. The main element opened here is
// closed by kTail, and all that a page adds between the two is replaced at each refresh.
std::string head(const std::string& title) {
  return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>)" + title + R"(</title>
<style>
body { font: 14px sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; } h2 { font-size: 1.05em; margin-top: 1.5em; }
#status { color: #555; } #status.error { color: #b00; font-weight: bold; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #f2f2f2; } th a { color: inherit; } th.sorted a::after { content: " \25BE"; }
td.num { text-align: right; } tr.near td { background: #fde2e1; } tr.near td.full { color: #b00; font-weight: bold; }
td.body { font-family: monospace; white-space: pre-wrap; word-break: break-all; max-width: 60em; }
svg { border: 1px solid #ccc; background: #fcfcfc; }
.legend span { margin-right: 1.2em; } .legend i { display: inline-block; width: 1em; height: .6em; margin-right: .3em; }
.note { color: #666; }
</style>
</head>
<body>
<main>
)";
}

// The script does no rendering: it fetches this same page again and swaps in its content, so
// what shows is what the server rendered.
constexpr const char* kTail = R"(</main>
<script>
"use strict";
async function refresh() {
  try {
    const r = await fetch(location.href, {cache: "no-store"});
    const doc = new DOMParser().parseFromString(await r.text(), "text/html");
    document.querySelector("main").replaceWith(doc.querySelector("main"));
  } catch (e) {
    const status = document.getElementById("status");
    status.className = "error";
    status.textContent = "monitor not answering: " + e;
  }
  document.body.dataset.rendered = "yes";
}
refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)";

std::string status_line(const Snapshot& s) {
  // The script in kTail finds this paragraph by its id to report that the monitor stopped
  // answering, so a page without it could not show that. The next refresh that succeeds replaces
  // the message.
  std::string line = s.error.empty() ? "<p id=\"status\">" : "<p id=\"status\" class=\"error\">" + esc(s.error) + " | ";
  line += "sampled " + local_time(s.at_ms);
  if (!s.state.location.empty()) line += " | " + esc(s.state.location);
  if (s.unreadable) line += " | " + std::to_string(s.unreadable) + " messages on the alert queue are no record";
  return line + "</p>\n";
}

// Rows run from the back of records to the front, so the newest come first as long as the vector
// is filled in order of arrival. Each column pairs a heading with the record field it shows.
// Headings and none are not escaped here, so they must be fixed text.
std::string records_table(const std::string& id, const std::vector<mqadmin::RecordFields>& records,
                          const std::vector<std::pair<const char*, const char*>>& columns, const std::string& none) {
  std::string out = "<table id=\"" + id + "\"><thead><tr><th>Time</th>";
  for (const auto& [title, field] : columns) out += std::string("<th>") + title + "</th>";
  out += "</tr></thead><tbody>";
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    out += "<tr><td>" + esc(record_time(*r)) + "</td>";
    for (const auto& [title, field] : columns) out += "<td>" + esc(mqadmin::record_value(*r, field)) + "</td>";
    out += "</tr>";
  }
  // One more than columns, for the Time column that each table has in front.
  if (records.empty()) out += "<tr><td colspan=\"" + std::to_string(columns.size() + 1) + "\">" + none + "</td></tr>";
  return out + "</tbody></table>\n";
}

// What the records tables say when they are empty: the queue may simply not have been read.
std::string no_records(const Snapshot& s) {
  // A time of 0 means that the alert queue has not been read. After an error the tables may be out
  // of date, so the time of the last read is given with the answer.
  if (s.records_at_ms == 0) return "not read yet";
  return s.error.empty() ? "none on the alert queue" : "none when last read, " + local_time(s.records_at_ms);
}

std::string age(const mqi::QueueStatus& q, std::int64_t now_ms) {
  // Without traffic data the age is unknown; with it, an oldest_put_ms of 0 leaves the cell empty.
  if (!q.traffic_known) return "unknown";
  if (q.oldest_put_ms == 0) return "";
  // Whole seconds, rounded down: 5400 ms gives "5 s". A put time later than the sample, as
  // differing clocks can give, counts as 0.
  return std::to_string(std::max<std::int64_t>(0, (now_ms - q.oldest_put_ms) / 1000)) + " s";
}

// The share of MAXDEPTH in use, 40 of 50 giving 0.8. A MAXDEPTH of 0 gives 0 rather than a
// division by zero.
double full(const mqi::QueueStatus& q) {
  return q.def.max_depth > 0 ? static_cast<double>(q.current_depth) / q.def.max_depth : 0;
}

std::string connections_table(const Snapshot& s) {
  // Carries the same id as the table, so the element is found under one name in either case.
  if (!s.connections_known) return "<p id=\"connections\" class=\"note\">this backend cannot list the connections</p>\n";
  std::string out = "<table id=\"connections\"><thead><tr><th>Connection</th><th>Process</th><th>Program</th><th>User</th>"
                    "<th>Connected</th><th>Queues open</th><th>Unit of work</th><th>Held</th><th>Puts</th></tr></thead><tbody>";
  for (const mqi::ConnectionInfo& c : s.connections) {
    std::string queues;
    for (const std::string& q : c.queues)
      queues += (queues.empty() ? "" : " ") + ("<a href=\"/queue/" + path_segment(q) + "\">" + esc(q) + "</a>");
    // An active unit of work may have no start time; passing that 0 to local_time would read
    // "never".
    const std::string uow = !c.uow_active() ? "none"
                            : c.uow_started_ms ? "active since " + local_time(c.uow_started_ms) : "active";
    out += "<tr><td class=\"num\">" + std::to_string(c.id) + "</td><td class=\"num\">" + std::to_string(c.pid) +
           "</td><td>" + esc(c.program.empty() ? "unknown" : c.program) + "</td><td>" +
           esc(c.user.empty() ? "unknown" : c.user) + "</td><td>" + local_time(c.started_ms) + "</td><td>" + queues +
           "</td><td>" + uow + "</td><td class=\"num\">" + std::to_string(c.held) + "</td><td class=\"num\">" +
           (c.uow_known ? std::to_string(c.uow_puts) : "unknown") + "</td></tr>";
  }
  return out + "</tbody></table>\n";
}

}  // namespace

std::string overview_html(const Snapshot& s, std::string_view sort) {
  // The value comes from the URL. From here on it is an entry of kSorts or "name", which the sort
  // and the heading marks below rely on.
  if (std::find(std::begin(kSorts), std::end(kSorts), sort) == std::end(kSorts)) sort = "name";
  const auto all_rates = rates(s.history);
  const auto latest_rate = [&](const std::string& name) -> const Rate* {
    const auto it = all_rates.find(name);
    // Gives the last rate only if it ends at this very sample. An older one, left from before a
    // counter was missing or started again, would otherwise pass for current; the cell stays empty
    // instead.
    return it == all_rates.end() || it->second.empty() || it->second.back().at_ms != s.at_ms ? nullptr : &it->second.back();
  };
  std::vector<const mqi::QueueStatus*> queues;
  for (const auto& q : s.queues) queues.push_back(&q);
  // Larger keys come first, so -1 places queues without a value after those whose value is 0.
  const auto key = [&](const mqi::QueueStatus* q) -> double {
    if (sort == "depth") return q->current_depth;
    if (sort == "full") return full(*q);
    if (sort == "age") return q->oldest_put_ms ? static_cast<double>(s.at_ms - q->oldest_put_ms) : -1;
    const Rate* r = latest_rate(q->def.name);
    // Whatever was not handled above is taken as gets, so a new entry in kSorts needs its own
    // branch here.
    return !r ? -1 : sort == "puts" ? r->puts : r->gets;
  };
  // Names ascend and numbers descend. The stable sort keeps queues with equal keys in the order of
  // s.queues.
  std::stable_sort(queues.begin(), queues.end(), [&](const auto* a, const auto* b) {
    return sort == "name" ? a->def.name < b->def.name : key(a) > key(b);
  });

  std::string out = head("vxlink monitor: " + esc(s.qmgr));
  out += "<h1>Queue manager <span id=\"qmgr\">" + esc(s.qmgr) + "</span></h1>\n" + status_line(s);
  out += "<h2>Queues</h2>\n<table id=\"queues\"><thead><tr>";
  // An empty first text marks a column that has no sort link. The others become the value of sort
  // in the link, so each must be in kSorts, or a click on it sorts by name.
  const std::pair<const char*, const char*> columns[] = {{"name", "Queue"}, {"depth", "Depth"}, {"", "MAXDEPTH"},
                                                         {"full", "Full"},  {"puts", "Puts/s"}, {"gets", "Gets/s"},
                                                         {"", "In"},        {"", "Out"},        {"", "Uncommitted"},
                                                         {"age", "Oldest"}};
  for (const auto& [by, title] : columns)
    out += *by ? std::string("<th") + (sort == by ? " class=\"sorted\"" : "") + "><a href=\"/?sort=" + by + "\">" +
                     title + "</a></th>"
               : std::string("<th>") + title + "</th>";
  out += "</tr></thead><tbody>";
  for (const mqi::QueueStatus* q : queues) {
    const Rate* r = latest_rate(q->def.name);
    // With kNearFull at 0.8, 40 messages of 50 highlight the row and 39, a share of 0.78, do not.
    const bool near = q->def.max_depth > 0 && full(*q) >= kNearFull;
    out += std::string("<tr") + (near ? " class=\"near\"" : "") + " data-queue=\"" + esc(q->def.name) + "\"><td><a href=\"/queue/" +
           path_segment(q->def.name) + "\">" + esc(q->def.name) + "</a></td><td class=\"num\">" +
           std::to_string(q->current_depth) + "</td><td class=\"num\">" + std::to_string(q->def.max_depth) +
           "</td><td class=\"num full\">" + number(100 * full(*q)) + "%</td><td class=\"num\">" +
           (r ? number(r->puts) : "") + "</td><td class=\"num\">" + (r ? number(r->gets) : "") +
           "</td><td class=\"num\">" + std::to_string(q->input_handles) + "</td><td class=\"num\">" +
           std::to_string(q->output_handles) + "</td><td class=\"num\">" + std::to_string(q->uncommitted) +
           "</td><td class=\"num\">" + age(*q, s.at_ms) + "</td></tr>";
  }
  // The 10 is the number of entries in columns above and has to follow it.
  if (queues.empty()) out += "<tr><td colspan=\"10\">no queues sampled</td></tr>";
  out += "</tbody></table>\n<p class=\"note\">Highlighted: at " + number(100 * kNearFull) +
         "% of MAXDEPTH or more. Rates over the last sample interval.</p>\n";
  // Every queue is shown. The same lines go to rate_lines below, so a queue has one colour in both
  // plots.
  const auto depths = depth_lines(s.history, [](const std::string&) { return true; });
  out += "<h2>Queue depths over time</h2>\n" + plot("plot", "queue depths over time", depths);
  out += "<h2>Puts and gets per second</h2>\n<p class=\"note\">puts solid, gets dashed</p>\n" +
         plot("rates", "puts and gets per second", rate_lines(all_rates, depths));
  out += "<h2>Connections</h2>\n" + connections_table(s);
  out += "<h2>Latest alerts</h2>\n" +
         records_table("alerts", s.alerts,
                       {{"Type", "MSGTYP"}, {"Service", "SERVICE"}, {"Action", "ACTION"}, {"Text", "TEXT"}, {"Depth", "QUEDEPTH"}},
                       no_records(s));
  out += "<h2>Latest statistics</h2>\n" +
         records_table("statistics", s.statistics,
                       {{"Location", "LOCATION"}, {"Sent", "SNDSTAT"}, {"Sent by", "SNDSERV"}, {"Received", "RCVSTAT"},
                        {"Received by", "RCVSERV"}},
                       no_records(s));
  // zone() starts with the sign when the offset is known, so this reads "UTC+01:00 (CET)".
  out += "<p class=\"note\">Times are the monitor's local time, UTC" + zone() + ".</p>\n";
  return out + kTail;
}

// Builds the page of one queue from two sources: the last sample for attributes and plots, and the
// browse for messages. They can disagree, so a queue missing from the sample still gets its
// messages table, and a failed browse still leaves the attributes.
std::string queue_html(const Snapshot& s, const std::string& queue, const std::vector<ShownMessage>& messages,
                       const std::string& browse_error) {
  const auto it = std::find_if(s.queues.begin(), s.queues.end(), [&](const auto& q) { return q.def.name == queue; });
  std::string out = head("vxlink monitor: " + esc(queue));
  out += "<p><a href=\"/\">&larr; all queues of " + esc(s.qmgr) + "</a></p>\n<h1>Queue <span id=\"queue\">" + esc(queue) +
         "</span></h1>\n" + status_line(s);
  if (it != s.queues.end()) {
    const mqi::QueueStatus& q = *it;
    out += "<table id=\"attributes\"><tbody>";
    // The values go into the table as they are, so the description and the backout queue's name
    // are escaped here; the rest is numbers, times and fixed words.
    const std::pair<std::string, std::string> rows[] = {
        {"Depth", std::to_string(q.current_depth) + " of MAXDEPTH " + std::to_string(q.def.max_depth) + " (" + number(100 * full(q)) + "%)"},
        {"Uncommitted", std::to_string(q.uncommitted)},
        {"Handles", std::to_string(q.input_handles) + " input, " + std::to_string(q.output_handles) + " output"},
        {"Oldest message", age(q, s.at_ms)},
        {"Last put", q.traffic_known ? local_time(q.last_put_ms) : "unknown"},
        {"Last get", q.traffic_known ? local_time(q.last_get_ms) : "unknown"},
        {"Description", esc(q.def.description)},
        {"Backout", q.def.backout_threshold ? "after " + std::to_string(q.def.backout_threshold) + " backouts to " +
                                                  esc(q.def.backout_queue.empty() ? "the dead-letter queue" : q.def.backout_queue)
                                            : "never"}};
    for (const auto& [name, value] : rows) out += "<tr><th>" + name + "</th><td>" + value + "</td></tr>";
    out += "</tbody></table>\n";
    // Keeps one name only, so the plot has a single line in the first colour, which its two rate
    // lines share.
    const auto depths = depth_lines(s.history, [&](const std::string& n) { return n == queue; });
    out += "<h2>Depth over time</h2>\n" + plot("plot", "depth over time", depths);
    out += "<h2>Puts and gets per second</h2>\n<p class=\"note\">puts solid, gets dashed</p>\n" +
           plot("rates", "puts and gets per second", rate_lines(rates(s.history), depths));
  } else {
    out += "<p class=\"note\">not among the queues of the last sample</p>\n";
  }
  out += "<h2>First messages</h2>\n<p class=\"note\">The first " + std::to_string(kShownMessages) +
         " messages, in the order a get takes them; browsed, never taken.</p>\n";
  // Can stand above a table that has rows: a browse that fails midway keeps what it had read.
  if (!browse_error.empty()) out += "<p class=\"error\" id=\"browse-error\">" + esc(browse_error) + "</p>\n";
  out += "<table id=\"messages\"><thead><tr><th>MsgId</th><th>Put (UTC)</th><th>Priority</th><th>Persistent</th>"
         "<th>Backouts</th><th>Length</th><th>Message</th></tr></thead><tbody>";
  // Origin, header and body share the last cell, each starting on a line of its own; the line
  // breaks show because the td.body style preserves them. The ellipsis marks a body that was cut,
  // while the Length column still gives the size of the whole message.
  for (const ShownMessage& m : messages)
    out += "<tr><td class=\"body\">" + m.msgid + "</td><td>" + esc(m.put) + "</td><td class=\"num\">" +
           std::to_string(m.priority) + "</td><td>" + (m.persistence == MQPER_PERSISTENT ? "yes" : "no") +
           "</td><td class=\"num\">" + std::to_string(m.backout_count) + "</td><td class=\"num\">" +
           std::to_string(m.length) + "</td><td class=\"body\">" + (m.origin.empty() ? "" : esc(m.origin) + "\n") +
           (m.header.empty() ? "" : esc(m.header) + "\n") +
           esc(m.body) + (m.cut ? " &hellip;" : "") + "</td></tr>";
  // Said only after a browse without error, because an empty list after a failure does not mean an
  // empty queue.
  if (messages.empty() && browse_error.empty()) out += "<tr><td colspan=\"7\">no messages</td></tr>";
  out += "</tbody></table>\n<p class=\"note\">Times are the monitor's local time, UTC" + zone() +
         "; put times are UTC, as the descriptors hold them.</p>\n";
  return out + kTail;
}

}  // namespace vxlink::monitor
