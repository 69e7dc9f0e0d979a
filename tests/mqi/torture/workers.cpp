/*
 * Keeps worker processes running in slots that outlive them. Spawning puts a new pid into a slot;
 * every end that is logged passes through ended(), which clears the slot and, until ending_ is
 * set, starts a producer or consumer in it again. The pid stays in its slot until the process is
 * reaped, so a killed worker is told apart by its `killed` flag meanwhile. The destructor alone
 * waits without logging or clearing slots.
 */
#include "tests/mqi/torture/workers.hpp"

#include "tests/mqi/torture/run_reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace torture {
namespace {

// These three tables are indexed by the value of Role, so their order must stay producer,
// consumer, drain. The words in kRoles are the ones the run reader turns back into a Role.
constexpr const char* kModes[] = {"produce", "consume", "drain"};
constexpr const char* kRoles[] = {"producer", "consumer", "drain"};
constexpr char kPrefixes[] = {'p', 'c', 'd'};

}  // namespace

WorkerPool::WorkerPool(WorkerSetup setup, const AppendLog& events, std::uint64_t seed)
    : setup_(std::move(setup)), events_(events), seeds_(seed) {}

WorkerPool::~WorkerPool() {
  ending_ = true;
  for (Slot& s : slots_)
    if (s.pid != 0) {
      ::kill(s.pid, SIGKILL);
      ::kill(s.pid, SIGCONT);
    }
  // Waiting starts only after every worker was sent its kill, so they die side by side and not one
  // after the other.
  for (Slot& s : slots_)
    if (s.pid != 0) waitpid(s.pid, nullptr, 0);
}

void WorkerPool::log(const Event& event) const { events_.write(format_event(event)); }

// The index starts at 0 on each call, so a second call for the same role repeats worker names such
// as p0; only the generation keeps their logs apart.
void WorkerPool::start(Role role, int count) {
  for (int i = 0; i < count; ++i) {
    slots_.push_back({.role = role, .index = i});
    spawn(slots_.back());
  }
}

void WorkerPool::spawn(Slot& slot) {
  const auto r = static_cast<std::size_t>(slot.role);
  // Counted over the whole pool and not per slot, so no two processes share a log: p0.g1 and c0.g2
  // may be followed by p0.g3 when the first one is replaced.
  const int generation = ++generation_;
  std::string worker(1, kPrefixes[r]);
  worker.append(std::to_string(slot.index));
  std::string name = worker;
  name.append(".g").append(std::to_string(generation));
  std::vector<std::string> args = {setup_.program,
                                   kModes[r],
                                   setup_.qmgr,
                                   setup_.queue,
                                   worker_log_path(setup_.dir, name),
                                   worker,
                                   std::to_string(generation),
                                   std::to_string(seeds_())};
  // The pointers lead into the strings of `args`, which must stay unchanged until posix_spawn has
  // returned. The null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Born with SIGTERM blocked, as the worker keeps it: one sent at the end before the worker
  // reached main() waits for it instead of ending it unannounced.
  struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() {
      posix_spawnattr_init(&attr);
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      posix_spawnattr_setsigmask(&attr, &term);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
  } attributes;
  // What the client library says on standard error (why a call failed) is kept beside the log.
  struct FileActions {
    posix_spawn_file_actions_t actions;
    explicit FileActions(const std::string& errors) {
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  } files(args[4] + ".err");
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno. On failure the slot still has
  // pid 0 and counts as not running.
  if (int rc = posix_spawn(&pid, setup_.program.c_str(), &files.actions, &attributes.attr, argv.data(), environ); rc != 0)
    throw std::runtime_error("cannot start " + setup_.program + ": " + std::strerror(rc));
  slot.pid = pid;
  slot.killed = false;
  // Taken once the process exists, so the worker's first record may begin a little before its own
  // spawn event.
  const Nanos now = now_ns();
  log({.kind = EventKind::spawn, .begin = now, .end = now, .pid = pid, .word = kRoles[r], .name = name});
}

void WorkerPool::ended(pid_t pid, int status) {
  const Nanos now = now_ns();
  const bool by_signal = WIFSIGNALED(status);
  // Logged before the slot is filled again, so that the reap of a pid precedes any spawn that
  // reuses it; the reader pairs them in that order.
  log({.kind = EventKind::reap,
       .begin = now,
       .end = now,
       .pid = pid,
       .value = by_signal ? WTERMSIG(status) : WEXITSTATUS(status),
       .word = by_signal ? "signal" : "exit"});
  for (Slot& s : slots_)
    if (s.pid == pid) {
      s.pid = 0;
      if (!ending_ && s.role != Role::drain) spawn(s);
    }
}

void WorkerPool::reap() {
  int status = 0;
  // Takes any child of this process, in a slot or not. The loop ends on 0 (children left, none
  // ended) as well as on -1 (no children).
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) ended(pid, status);
}

pid_t WorkerPool::pick(std::mt19937_64& random, pid_t spared) const {
  std::vector<pid_t> live;
  for (const Slot& s : slots_)
    if (s.pid != 0 && !s.killed && s.pid != spared && s.role != Role::drain) live.push_back(s.pid);
  return live.empty() ? 0 : live[random() % live.size()];
}

bool WorkerPool::owns(pid_t pid) const {
  // Empty slots hold pid 0, so without the test for 0 an unknown holder passed as 0 would count as
  // a worker.
  for (const Slot& s : slots_)
    if (s.pid == pid && pid != 0 && !s.killed) return true;
  return false;
}

void WorkerPool::kill(pid_t pid, std::string_view rate) {
  // Marked at once, since the pid stays in the slot until the reap and pick() or owns() would
  // otherwise still offer it.
  for (Slot& s : slots_)
    if (s.pid == pid) s.killed = true;
  const Nanos now = now_ns();
  ::kill(pid, SIGKILL);
  log({.kind = EventKind::kill, .begin = now, .end = now_ns(), .pid = pid, .word = std::string(rate)});
}

bool WorkerPool::wait_stopped(pid_t pid, Nanos limit) {
  const Nanos until = now_ns() + limit;
  for (;;) {
    int status = 0;
    // WUNTRACED reports a stop as well as an end. An end seen here has been consumed and no later
    // waitpid will return it, so it has to go to ended() now.
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) return true;
    if (got == pid) {
      ended(pid, status);
      return false;
    }
    if (got < 0 || now_ns() > until) return false;
    pause_us(20);
  }
}

void WorkerPool::finish(Nanos grace) {
  // Set before the first signal; otherwise the reap() below would replace each worker that ends.
  ending_ = true;
  const Nanos now = now_ns();
  for (const Slot& s : slots_)
    if (s.pid != 0) ::kill(s.pid, SIGTERM);
  log({.kind = EventKind::terminate, .begin = now, .end = now_ns()});
  const Nanos until = now + grace;
  auto running = [&] {
    for (const Slot& s : slots_)
      if (s.pid != 0) return true;
    return false;
  };
  while (running() && now_ns() < until) {
    reap();
    pause_us(1000);
  }
  for (const Slot& s : slots_)
    if (s.pid != 0) kill(s.pid, "end");
  while (running()) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    // An interrupted wait is tried again; any other failure means there is no child left to wait
    // for, and the loop must not spin on slots still filled.
    if (pid < 0 && errno != EINTR) break;
    if (pid > 0) ended(pid, status);
  }
}

void WorkerPool::drain(Nanos limit) {
  slots_.push_back({.role = Role::drain});
  Slot& slot = slots_.back();
  spawn(slot);
  // Copied because ended() clears the slot's pid. The role keeps ended() from starting the drain
  // again, even when the run is not marked as ending.
  const pid_t pid = slot.pid;
  const Nanos until = now_ns() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      ended(pid, status);
      return;
    }
    if (got < 0) return;
    if (now_ns() > until) {
      kill(pid, "end");
      waitpid(pid, &status, 0);
      ended(pid, status);
      return;
    }
    pause_us(1000);
  }
}

}  // namespace torture
