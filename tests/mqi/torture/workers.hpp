// The worker processes of a torture run: started with posix_spawn, each start, kill and reap in
// the controller's log, and each reaped worker started again at once with a new generation until
// the run ends.
#pragma once

#include "tests/mqi/torture/events.hpp"
#include "tests/mqi/torture/run.hpp"

#include <sys/types.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace torture {

struct WorkerSetup {
  std::string program;  // torture_worker
  std::string dir;      // of the run: logs go to DIR/logs
  std::string qmgr;
  std::string queue;
};

class WorkerPool {
 public:
  WorkerPool(WorkerSetup setup, const AppendLog& events, std::uint64_t seed);
  ~WorkerPool();  // kills and reaps whatever still runs
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void start(Role role, int count);
  // Reaps every worker that ended, and starts its slot again unless the run is ending.
  void reap();
  // A live worker not yet sent a kill, other than `spared`, at random; 0 when there is none.
  pid_t pick(std::mt19937_64& random, pid_t spared) const;
  bool owns(pid_t pid) const;  // a live worker of this pool, not yet sent a kill
  void kill(pid_t pid, std::string_view rate);
  // Waits up to `limit` for a worker sent SIGSTOP to be stopped; false when it did not stop (or
  // ended, and was reaped).
  bool wait_stopped(pid_t pid, Nanos limit);
  // The end of the run: SIGTERM to every worker, then SIGKILL to those still there after `grace`.
  void finish(Nanos grace);
  // Runs one drain worker to its end, killing it after `limit`.
  void drain(Nanos limit);

 private:
  struct Slot {
    Role role = Role::consumer;
    int index = 0;
    pid_t pid = 0;  // 0: not running
    bool killed = false;
  };
  void spawn(Slot& slot);
  void ended(pid_t pid, int status);
  void log(const Event& event) const;

  WorkerSetup setup_;
  const AppendLog& events_;
  std::mt19937_64 seeds_;
  std::vector<Slot> slots_;
  int generation_ = 0;
  bool ending_ = false;
};

}  // namespace torture
