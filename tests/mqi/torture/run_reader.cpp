/*
 * Rebuilds a torture run from its logs in two passes: the controller's events first, which create
 * the processes and collect the injected faults, then the log of each process, found by the name
 * in its spawn event. A map from pid to process ties a kill or reap to the process that has that
 * pid at that point of the log. Whatever is still open after both passes, a process without a reap
 * or a stop without a start, is closed with the latest time found.
 */
#include "tests/mqi/torture/run_reader.hpp"

#include "tests/mqi/torture/events.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

namespace torture {
namespace {

Role role_named(const std::string& word) {
  if (word == "producer") return Role::producer;
  if (word == "drain") return Role::drain;
  return Role::consumer;
}

// Calls `take` for each line of the file, with its '\n' when it has one; returns the lines it
// refused.
template <typename F>
std::size_t for_each_line(const std::string& path, F&& take) {
  std::ifstream in(path);
  std::size_t refused = 0;
  std::string line;
  while (std::getline(in, line)) {
    // getline drops the '\n', and reaches the end of the file only on a last line without one.
    // Putting it back on the others lets `take` tell a line cut off in mid-write from a whole one.
    if (!in.eof()) line += '\n';
    if (!take(line)) ++refused;
  }
  return refused;
}

}  // namespace

std::string worker_log_path(const std::string& dir, const std::string& name) {
  return dir + "/" + kLogDir + "/" + name + ".log";
}

Run read_run(const std::string& dir) {
  const std::string path = dir + "/" + kControllerLog;
  if (!std::ifstream(path)) throw std::runtime_error("cannot read " + path);
  Run run;
  Faults& f = run.faults;
  // Holds indexes, not pointers, because `processes` moves its elements as it grows. The reap
  // erases the pid, so a later process given the same pid gets its own entry.
  std::unordered_map<pid_t, std::size_t> live;  // pid -> process, from its spawn to its reap
  Nanos stopped = -1;  // a stop not yet followed by its start
  run.unparsed_lines += for_each_line(path, [&](const std::string& line) {
    std::optional<Event> e = parse_event(line);
    if (!e) return false;
    switch (e->kind) {
      case EventKind::spawn:
        live[e->pid] = run.processes.size();
        run.processes.push_back({.name = e->name, .role = role_named(e->word), .pid = e->pid, .spawned = e->begin});
        break;
      case EventKind::kill:
        ++f.kills[e->word];
        if (auto it = live.find(e->pid); it != live.end()) run.processes[it->second].killed = true;
        break;
      case EventKind::burst: ++f.bursts; break;
      case EventKind::reap:
        if (auto it = live.find(e->pid); it != live.end()) {
          ProcessLog& p = run.processes[it->second];
          p.reaped = e->begin;
          (e->word == "signal" ? p.signal : p.exit_code) = static_cast<int>(e->value);
          live.erase(it);
        }
        break;
      case EventKind::stop: stopped = e->begin; break;
      case EventKind::start:
        // A stop at 100 and a start lasting from 150 to 180 give the window 100 to 180; a start
        // with no stop before it covers only its own call, 150 to 180.
        f.stops.push_back({stopped >= 0 ? stopped : e->begin, e->end});
        stopped = -1;
        break;
      case EventKind::stall:
        f.stalls.push_back({{e->begin, e->end}, e->pid, e->word == "syncer" ? Holder::syncer : Holder::writer, e->value != 0});
        break;
      case EventKind::replace:
        f.replacements.push_back({e->begin, e->end});
        ++(e->word == "deleted" ? f.deleted : f.copied);
        break;
      case EventKind::terminate: f.terminated = e->begin; break;
      case EventKind::drained: f.depth_after_drain = e->value; break;
    }
    return true;
  });
  for (ProcessLog& p : run.processes)
    run.unparsed_lines += for_each_line(worker_log_path(dir, p.name), [&](const std::string& line) {
      std::optional<Record> r = parse_record(line);
      if (r) p.records.push_back(std::move(*r));
      return r.has_value();
    });
  // What the controller never saw end (it was itself killed) ends with the last thing logged.
  Nanos last = 0;
  for (const ProcessLog& p : run.processes) {
    last = std::max({last, p.spawned, p.reaped});
    // The last record is enough, since a worker appends each one after its call returned, so the
    // ends never go back.
    if (!p.records.empty()) last = std::max(last, p.records.back().end);
  }
  for (auto& [pid, index] : live) run.processes[index].reaped = last;
  if (stopped >= 0) f.stops.push_back({stopped, last});
  return run;
}

}  // namespace torture
