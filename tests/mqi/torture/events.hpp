// The controller's log of a torture run: every worker started and reaped, and every fault with its
// times, one line each ("KIND BEGIN END PID VALUE WORD NAME"), in the order they happened.
#pragma once

#include "tests/mqi/torture/records.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace torture {

enum class EventKind : std::uint8_t {
  spawn,      // a worker started: word its role (producer, consumer, drain), name its name
  kill,       // SIGKILL sent: word the rate (fast, slow, burst, end)
  burst,      // a burst of `value` kills begins
  reap,       // waitpid returned: word "exit" or "signal", value the code or the signal
  stop,       // stop_qmgr, value its reason
  start,      // start_qmgr, value its reason
  stall,      // SIGSTOP at begin, SIGCONT at end: word the holder sought (writer, syncer), value 1
              // when the process was still that holder once stopped
  replace,    // qmgr.sync replaced: word the way (deleted, copied)
  terminate,  // SIGTERM sent to every worker: the end of the run
  drained,    // the drain worker ended: value the depth the queue was left with
};

struct Event {
  EventKind kind = EventKind::spawn;
  Nanos begin = 0;
  Nanos end = 0;
  pid_t pid = 0;
  std::int64_t value = 0;
  std::string word{};
  std::string name{};
};

std::string format_event(const Event& event);  // with its '\n'
std::optional<Event> parse_event(std::string_view line);  // a whole line, with its '\n'

}  // namespace torture
