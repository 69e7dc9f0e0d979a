// A torture run as the analyser takes it: each worker's records and how it ended, and the faults
// injected, with their times.
#pragma once

#include "tests/mqi/torture/records.hpp"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torture {

struct Window {
  Nanos begin = 0;
  Nanos end = 0;
  bool overlaps(Nanos b, Nanos e) const { return begin <= e && b <= end; }
};

enum class Role : std::uint8_t { producer, consumer, drain };
enum class Holder : std::uint8_t { writer, syncer };

struct ProcessLog {
  std::string name;
  Role role = Role::consumer;
  pid_t pid = 0;
  Nanos spawned = 0;
  Nanos reaped = 0;      // when the controller's waitpid returned
  bool killed = false;   // by the controller's SIGKILL
  int exit_code = 0;     // when it exited
  int signal = 0;        // when a signal ended it
  std::vector<Record> records{};
};

// A SIGSTOP (window.begin) and its SIGCONT (window.end) of the process that held, or was sought
// as the holder of, the writer lock or the log sync.
struct Stall {
  Window window;
  pid_t pid = 0;
  Holder holder = Holder::writer;
  bool hit = false;  // still the holder once stopped
};

struct Faults {
  std::map<std::string, int> kills;   // by rate: fast, slow, burst, end
  int bursts = 0;
  std::vector<Window> stops;          // from stop_qmgr's call to the return of its start_qmgr
  std::vector<Window> replacements;   // the unlink or rename of qmgr.sync
  int deleted = 0;
  int copied = 0;
  std::vector<Stall> stalls;          // in time order
  std::optional<Nanos> terminated;    // SIGTERM sent to every worker
  std::optional<std::int64_t> depth_after_drain;
};

struct Run {
  std::vector<ProcessLog> processes;
  Faults faults;
  std::size_t unparsed_lines = 0;  // cut by a kill, or not a record
};

}  // namespace torture
