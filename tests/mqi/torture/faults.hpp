// The faults of a torture run, on a schedule fixed in proportion to its length. Kills come at three
// rates in turn, in cycles of at most 30 s: every 0.01-0.35 s for 30% of a cycle, every 1-3.5 s
// for 50%, bursts of 2-3 kills within a few ms for 20%. Meanwhile, one at a time: stops of the
// queue manager with a start 50-300 ms later (every 4-8 s), SIGSTOPs of the writer-lock holder
// and of the process syncing the log, in turn, for 0.3-1.5 s (every 1.5-3 s), and replacements of
// the shared file qmgr.sync, deleted and replaced by a copy in turn (every 6-12 s).
#pragma once

#include "tests/mqi/torture/workers.hpp"

#include "mqi/backends/sqlite/store.hpp"
#include "mqi/core/backend.hpp"

#include <optional>
#include <random>
#include <string>

namespace torture {

inline constexpr Nanos kMs = 1'000'000;
inline constexpr Nanos kShortestStall = 300 * kMs;

class FaultInjector {
 public:
  FaultInjector(vxlink::mqi::Backend& backend, std::string qmgr, WorkerPool& pool, const AppendLog& events,
                Nanos start, Nanos length, std::uint64_t seed);
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  void step(Nanos now);    // does whatever is due
  Nanos next_due() const;  // when something is due next
  void finish();           // ends the fault in progress: SIGCONT, start_qmgr

 private:
  enum class Rate { fast, slow, burst };
  enum class State { idle, stopped, stalled };

  Rate rate_at(Nanos now) const;
  Nanos kill_gap(Rate rate);
  Nanos uniform(Nanos low, Nanos high);
  void kills(Nanos now);
  void exclusive(Nanos now);
  void stop(Nanos now);
  void start();
  bool stall(Holder holder);  // true when a real holder is stopped
  void resume();
  void replace(bool deleting);
  pid_t holder_pid(Holder holder);
  void log(const Event& event) const;

  vxlink::mqi::Backend& backend_;
  std::string qmgr_;
  WorkerPool& pool_;
  const AppendLog& events_;
  Nanos start_;
  Nanos cycle_;
  std::mt19937_64 random_;
  std::optional<vxlink::mqi::sqlite::Store> store_;  // for holders(); opened again after a replacement

  Rate rate_ = Rate::fast;
  Nanos next_kill_ = 0;
  int burst_left_ = 0;

  State state_ = State::idle;
  Nanos until_ = 0;          // when the stop or the stall in progress ends
  pid_t stalled_ = 0;
  Nanos stalled_since_ = 0;
  Holder stall_holder_ = Holder::writer;
  bool deleting_ = true;
  Nanos next_stop_, next_stall_, next_replace_;
};

}  // namespace torture
