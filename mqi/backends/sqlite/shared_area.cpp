#include "backends/sqlite/shared_area.hpp"

#include "backends/sqlite/process.hpp"
#include "backends/sqlite/sql.hpp"
#include "core/log.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

namespace {
constexpr std::size_t kWakeWords = 64;  // one bit each in SharedArea::unwoken_
constexpr std::size_t kLockSlots = 8192;
constexpr std::size_t kTickets = 1024;  // writers queued at once
constexpr std::size_t kQueueSlots = 4096;
constexpr std::size_t kQueueProbe = 32;  // slots looked at for one queue
constexpr std::size_t kConnSlots = 4096;  // connections whose unit of work is published
constexpr std::uint64_t kMagic = 0x37434e5953514d56ull;  // "VMQSYNC7"
// A waiter that sees the queue not move for two of these checks whether its head still lives.
constexpr int kStallCheckMs = 20;
// The longest a syncer waits for the writers in the section, and for connections at work that
// returned from a durable commit within kSyncPeerUs, to join its sync.
constexpr int kSyncGatherUs = 150;
constexpr std::int64_t kSyncPeerUs = 1000;
// How often a commit waiting for another process's sync looks whether that syncer still lives,
// and how long at most it waits for that sync before syncing the log itself.
constexpr int kSyncerCheckMs = 5;
constexpr int kSyncerBoundMs = 100;
// A commit waiting for another process's sync watches for its end, rather than sleeping, when
// one of these places is free: a sleeper is running again only tens of microseconds after the
// sync ended (measured: 17-26 µs here, and the waker's system call 9 µs), which a producer and a
// consumer taking turns pay on every message. The places are few, one per four cores and none
// below four, so that watchers never take the cores that committers need; a watcher sleeps after
// longer than a sync takes on these disks.
constexpr std::size_t kSyncWatchers = 4;
constexpr int kSyncWatchUs = 500;
}  // namespace

// One ticket of the writer queue and its owner. `turn` says what the ticket may do: wait (asleep),
// spin (it is next: the lock comes within one writer's section, so it watches instead of
// sleeping and takes over without a wakeup), or go (the lock is its own). `asleep` tells the
// releaser whether a wakeup is needed at all.
// A ticket may also carry an offer (SharedArea::Offer): a holder that did it in its own
// transaction says so with `done`, after writing the commit sequence to sync through.
enum : std::uint32_t { kWait = 0, kSpin = 2, kGo = 1, kDone = 3 };
struct Ticket {
  std::atomic<std::uint32_t> turn;
  std::atomic<std::uint32_t> asleep;
  std::int32_t pid;
  std::int64_t start_time;
  std::int64_t boot;
  SharedArea::Offer offer;  // count 0: none
  std::atomic<std::uint64_t> done_seq;
};

// Tickets head..tail-1 are queued; head holds the lock while head < tail. Changed under `guard`
// only; atomics so that a syncer may look at them without it.
struct FifoLock {
  pthread_mutex_t guard;
  std::atomic<std::uint64_t> head;
  std::atomic<std::uint64_t> tail;
  Ticket ring[kTickets];
};

// What the shared area knows of one queue: `queue` 0 marks a free slot, -1 one forgotten (skipped
// by a look-up, reused). `depth` is -1 while not known; `traffic` says whether the counters are
// known and whether they moved since they were last written to the database.
enum : std::uint32_t { kTrafficUnknown = 0, kTrafficWritten = 1, kTrafficUnwritten = 2 };
struct QueueSlot {
  std::atomic<std::int64_t> queue;
  std::atomic<std::int64_t> depth;
  std::atomic<std::uint32_t> traffic;
  std::atomic<std::int64_t> puts;
  std::atomic<std::int64_t> gets;
  std::atomic<std::int64_t> last_put_ms;
  std::atomic<std::int64_t> last_get_ms;
};

// A connection's published unit of work: `conn` 0 marks a free slot. The owner fields say whose
// it is, so that a slot left by a killed process is taken again.
struct ConnSlot {
  std::atomic<std::int64_t> conn;
  std::int64_t pid;
  std::int64_t start_time;
  std::int64_t boot;
  std::atomic<std::int64_t> since_ms;
  std::atomic<std::int64_t> puts;
  // Monotonic nanoseconds when its last durable commit returned, while it works towards the
  // next; 0 while it waits for a sync or a message, or never committed durable work.
  std::atomic<std::int64_t> pace_ns;
};

// Who sleeps on a wake word, so that a commit wakes no more of them than it made messages for:
// `queue` is the queue they all wait on, 0 when none sleep or it is not known, -1 when they wait
// on several (every sleeper is woken then); `choosy` counts the sleepers that may not take the
// message they are woken for (every sleeper is woken then too).
struct WakeWord {
  std::atomic<std::uint32_t> sleepers;
  std::atomic<std::uint32_t> choosy;
  std::atomic<std::int64_t> queue;
};

struct SharedArea::Layout {
  std::atomic<std::uint64_t> magic;  // written last when the file is made
  std::atomic<std::uint32_t> epoch;
  FifoLock writer;
  pthread_mutex_t syncer;             // one WAL sync at a time
  std::atomic<std::int32_t> syncer_pid;  // of its holder while it syncs; 0 between syncs
  std::atomic<std::uint64_t> committed;  // last commit sequence handed out
  std::atomic<std::uint64_t> synced;     // every commit up to it is on disk
  std::atomic<std::uint32_t> syncs;      // bumped after every sync, for the waiters' futex
  std::atomic<std::uint32_t> sync_waiters;  // asleep on `syncs`
  pthread_mutex_t watchers[kSyncWatchers];  // a held one: a waiter watching `syncs`
  pthread_mutex_t claims;             // guards lock_high and slots
  std::atomic<std::uint32_t> wake[kWakeWords];
  std::atomic<std::uint32_t> wake_waiters;  // processes asleep in wait_for_change
  WakeWord sleeping[kWakeWords];             // who sleeps on each wake word
  std::uint64_t lock_high;  // slots at and above it are free
  Lock slots[kLockSlots];
  std::atomic<std::uint64_t> releases;
  std::atomic<std::uint32_t> writer_died;  // set when a dead holder of the writer lock was skipped
  std::atomic<std::uint64_t> definitions;
  QueueSlot queues[kQueueSlots];
  std::atomic<std::int64_t> traffic_written_ms;  // when the traffic counters were last written
  std::atomic<std::uint64_t> commits;  // write transactions committed
  std::atomic<std::uint64_t> wal_syncs;  // WAL syncs completed
  std::atomic<std::int64_t> id_next;   // SharedArea::IdBlock
  std::atomic<std::int64_t> id_limit;
  std::atomic<std::int64_t> id_boot;
  std::atomic<std::uint32_t> conns_high;  // slots at and above it were never taken
  ConnSlot conns[kConnSlots];
};
static_assert(std::is_trivially_copyable_v<SharedArea::Lock>);
static_assert(kWakeWords <= 64, "SharedArea::unwoken_ has a bit, and unwoken_for_ an entry, per wake word");
static_assert(std::is_trivially_copyable_v<SharedArea::Offer>);
constexpr std::size_t kAreaSize = (sizeof(SharedArea::Layout) + 4095) / 4096 * 4096;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeout_ms) {
  timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen,
          timeout_ms < 0 ? nullptr : &ts, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word, int sleepers) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, sleepers, nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& word) { futex_wake(word, INT_MAX); }

std::size_t wake_word_of(std::int64_t queue) { return static_cast<std::uint64_t>(queue) % kWakeWords; }

// A robust process-shared mutex held for one scope. When its last holder died, the kernel hands
// it to the next taker at once (EOWNERDEAD); every structure it guards is written so that a death
// at any instruction leaves it consistent, so taking it over needs no repair.
class Held {
 public:
  explicit Held(pthread_mutex_t& m) : m_(m) {
    int rc = pthread_mutex_lock(&m_);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&m_);
    if (rc != 0) {
      log_line("cannot take a lock of the shared area", std::strerror(rc));
      throw StoreError{MQRC_RESOURCE_PROBLEM};
    }
  }
  ~Held() { pthread_mutex_unlock(&m_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool holds(const pthread_mutex_t& m) const { return &m == &m_; }

 private:
  pthread_mutex_t& m_;
};

void init_robust(pthread_mutex_t& m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&m, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Tries a robust mutex; one whose last holder died is taken over (it guards nothing to repair).
int try_robust(pthread_mutex_t& m) {
  const int rc = pthread_mutex_trylock(&m);
  return rc == EOWNERDEAD ? pthread_mutex_consistent(&m) : rc;
}

bool owner_alive(const Ticket& t) { return alive(t.pid, t.start_time, t.boot); }

// Sets a ticket's turn and wakes it when it sleeps.
void signal_turn(Ticket& t, std::uint32_t turn) {
  t.turn.store(turn);
  if (t.asleep.load()) futex_wake_all(t.turn);
}

// Under the guard: moves head past the tickets whose offers a holder did (their makers left).
void skip_done(FifoLock& l) {
  while (l.head.load() < l.tail.load() && l.ring[l.head.load() % kTickets].turn.load() == kDone)
    l.head.store(l.head.load() + 1);
}

// Under the guard: gives the lock to the ticket at head, and tells the one after it to spin.
void grant_head(FifoLock& l) {
  skip_done(l);
  const std::uint64_t head = l.head.load(), tail = l.tail.load();
  if (head == tail) return;
  signal_turn(l.ring[head % kTickets], kGo);
  // A done ticket keeps its turn: it must be skipped, never granted.
  for (std::uint64_t next = head + 1; next < tail; ++next)
    if (l.ring[next % kTickets].turn.load() != kDone) {
      signal_turn(l.ring[next % kTickets], kSpin);
      break;
    }
}

// Spins until `done()` or for `us` microseconds, and says whether it was done. It yields now
// and then: on a machine of few cores the process it waits for may need this one.
template <typename Done>
bool spin_until(int us, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  for (unsigned spin = 1;; ++spin) {
    if (done()) return true;
    __builtin_ia32_pause();
    if (spin % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      sched_yield();
    }
  }
}

// Spins while the ticket is told to spin, for about the length of a long writer's section.
bool spin_for_go(Ticket& t) {
  for (int spin = 1; spin < 4000 && t.turn.load(std::memory_order_acquire) == kSpin; ++spin) {
    __builtin_ia32_pause();
    if (spin % 256 == 0) sched_yield();  // on a machine of few cores the holder may need this one
  }
  return t.turn.load(std::memory_order_acquire) == kGo;
}

template <typename Died>
SharedArea::Turn fifo_lock(FifoLock& l, Died died, const SharedArea::Offer* offer) {
  const ProcessId me = this_process();
  std::uint64_t ticket = 0;
  for (;;) {
    {
      Held g(l.guard);
      const std::uint64_t head = l.head.load(), tail = l.tail.load();
      if (tail - head < kTickets) {
        ticket = tail;
        Ticket& t = l.ring[ticket % kTickets];
        t.pid = me.pid;
        t.start_time = me.start_time;
        t.boot = boot_key();
        t.asleep.store(0);
        t.offer = offer && ticket != head ? *offer : SharedArea::Offer{};
        t.done_seq.store(0);
        t.turn.store(ticket == head ? kGo : ticket == head + 1 ? kSpin : kWait);
        l.tail.store(ticket + 1);  // published last: a death before it leaves no ticket behind
        if (ticket == head) return {ticket, false, 0};
        break;
      }
    }
    usleep(1000);  // a thousand writers queued: wait for room
  }
  Ticket& mine = l.ring[ticket % kTickets];
  std::uint64_t seen_head = ~0ull;
  bool spun = false;  // once per turn to spin: a holder that keeps the lock longer is waited for asleep
  for (;;) {
    const std::uint32_t turn = mine.turn.load();
    if (turn == kGo) return {ticket, false, 0};
    if (turn == kDone) return {ticket, true, mine.done_seq.load()};
    if (turn == kSpin && !spun) {
      spun = true;
      if (spin_for_go(mine)) return {ticket, false, 0};
      continue;
    }
    mine.asleep.store(1);
    futex_wait(mine.turn, turn, kStallCheckMs);
    mine.asleep.store(0);
    if (mine.turn.load() != turn) continue;
    Held g(l.guard);
    if (mine.turn.load() == kDone) continue;
    if (l.head.load() == ticket) return {ticket, false, 0};  // its holder died between moving head and waking us
    if (l.head.load() == seen_head) {
      // No move for a whole check: skip the tickets at the head whose owners are gone. A live
      // owner, however stalled, keeps its place.
      bool moved = false;
      while (l.head.load() != ticket && !owner_alive(l.ring[l.head.load() % kTickets])) {
        l.head.store(l.head.load() + 1);
        skip_done(l);
        moved = true;
      }
      if (moved) died();
      if (l.head.load() == ticket) return {ticket, false, 0};
      if (moved) grant_head(l);
    }
    seen_head = l.head.load();
  }
}

void fifo_unlock(FifoLock& l, std::uint64_t ticket) {
  Held g(l.guard);
  assert(l.head.load() == ticket && "a live holder is never skipped");
  if (l.head.load() != ticket) return;
  l.head.store(ticket + 1);
  grant_head(l);
}

// True while a writer that took its ticket before `since` has not finished.
bool writers_before(const FifoLock& l, std::uint64_t since) { return l.head.load() < since; }

// `claims`: the guard of the lock table, held by the caller.
template <typename Pred>
void release_if(SharedArea::Layout& area, [[maybe_unused]] const Held& claims, Pred pred) {
  assert(claims.holds(area.claims));
  SharedArea::Lock* slots = area.slots;
  std::uint64_t& high = area.lock_high;
  area.releases.fetch_add(1);
  for (std::uint64_t i = 0; i < high && i < kLockSlots; ++i)
    if (slots[i].message != 0 && pred(slots[i])) slots[i].message = 0;
  while (high > 0 && slots[std::min<std::uint64_t>(high, kLockSlots) - 1].message == 0) --high;
}

[[noreturn]] void area_failure(const std::string& what, const std::string& path, int err) {
  log_line(what + " " + path, std::strerror(err));
  throw StoreError{MQRC_RESOURCE_PROBLEM};
}

}  // namespace

ino_t SharedArea::make(const StoreAccess& access, int dirfd, const std::string& dir, std::uint32_t epoch) {
  static std::atomic<unsigned> serial{0};
  const std::string temp =
      std::string("qmgr.sync.new-").append(std::to_string(getpid())).append("-").append(std::to_string(serial++));
  int fd = ::openat(dirfd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) area_failure("cannot make", dir + "/" + temp, errno);
  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlinkat(dirfd, temp.c_str(), 0);
    area_failure(what, dir + "/" + temp, err);
  };
  if (int err = access.apply(fd, false)) fail("cannot set the mode of", err);
  // Every block allocated now: a full disk is met here as 2102, never later as SIGBUS.
  if (int err = posix_fallocate(fd, 0, kAreaSize)) fail("cannot allocate", err);
  struct stat st {};
  if (fstat(fd, &st) != 0) fail("cannot inspect", errno);
  void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) fail("cannot map", errno);
  auto* area = static_cast<Layout*>(p);
  init_robust(area->writer.guard);
  init_robust(area->syncer);
  for (pthread_mutex_t& m : area->watchers) init_robust(m);
  init_robust(area->claims);
  area->epoch.store(epoch);
  area->magic.store(kMagic);
  munmap(p, kAreaSize);
  // rename replaces whatever has the name, a planted link included, and never follows it.
  if (::renameat(dirfd, temp.c_str(), dirfd, "qmgr.sync") != 0) fail("cannot rename", errno);
  ::close(fd);
  return st.st_ino;
}

bool SharedArea::valid(int fd) {
  struct stat st {};
  std::uint64_t magic = 0;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kAreaSize) &&
         pread(fd, &magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) && magic == kMagic;
}

SharedArea::SharedArea(int fd, ino_t inode) : inode_(inode) {
  void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) area_failure("cannot map", "qmgr.sync", errno);
  area_ = static_cast<Layout*>(p);
}

SharedArea::~SharedArea() {
  if (area_) munmap(area_, kAreaSize);
}

std::uint32_t SharedArea::epoch() const { return area_->epoch.load(std::memory_order_acquire); }

std::vector<SharedArea::Lock> SharedArea::finish_transition(std::uint32_t epoch) {
  // Epochs only grow: a late finisher of an older transition never moves the copy back.
  std::uint32_t now = area_->epoch.load();
  while (static_cast<std::int32_t>(epoch - now) > 0 && !area_->epoch.compare_exchange_weak(now, epoch)) {
  }
  for (auto& w : area_->wake) {
    w.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_all(w);
  }
  // Every connection of the old epoch is gone with it.
  for (ConnSlot& slot : area_->conns) slot.conn.store(0);
  // After the epoch moved: a claim made after this release sees the new epoch and lets go.
  Held held(area_->claims);
  std::vector<Lock> released;
  release_if(*area_, held, [&](const Lock& l) {
    released.push_back(l);
    return true;
  });
  return released;
}

SharedArea::Turn SharedArea::lock(const Offer* offer) {
  const Turn turn = fifo_lock(area_->writer, [this] { area_->writer_died.store(1); }, offer);
  holding_ = !turn.done;
  return turn;
}

void SharedArea::unlock(std::uint64_t ticket) {
  fifo_unlock(area_->writer, ticket);
  holding_ = false;
  // The getters woken by the commit and the makers of the offers it did, now that the next
  // writer is on its way.
  for (std::uint64_t words = std::exchange(unwoken_, 0); words != 0; words &= words - 1) {
    const int word = std::countr_zero(words);
    const Unwoken pending = std::exchange(unwoken_for_[word], {});
    wake_word(word, pending.queue, pending.messages);
  }
  for (std::uint64_t done : std::exchange(done_asleep_, {}))
    futex_wake_all(area_->writer.ring[done % kTickets].turn);
}

std::vector<std::pair<std::uint64_t, SharedArea::Offer>> SharedArea::offers_behind(std::uint64_t ticket) const {
  assert(holding_ && area_->writer.head.load() == ticket);
  std::vector<std::pair<std::uint64_t, Offer>> out;
  const std::uint64_t tail = area_->writer.tail.load(std::memory_order_acquire);
  for (std::uint64_t t = ticket + 1; t < tail; ++t) {
    const Ticket& queued = area_->writer.ring[t % kTickets];
    if (queued.offer.count > 0 && queued.turn.load() != kDone) out.emplace_back(t, queued.offer);
  }
  return out;
}

void SharedArea::offers_done(std::span<const std::uint64_t> tickets, std::uint64_t seq) {
  assert(holding_);
  for (std::uint64_t t : tickets) {
    Ticket& queued = area_->writer.ring[t % kTickets];
    queued.done_seq.store(seq);
    queued.turn.store(kDone);
    if (queued.asleep.load()) done_asleep_.push_back(t);
  }
}

std::uint64_t SharedArea::commit_sequence() {
  assert(holding_ && "taken in WAL order, under the writer lock");
  return area_->committed.fetch_add(1) + 1;
}

SharedArea::IdBlock SharedArea::id_block() const {
  assert(holding_ && "under the writer lock");
  return {area_->id_next.load(), area_->id_limit.load(), area_->id_boot.load()};
}

void SharedArea::set_id_block(const IdBlock& b) {
  assert(holding_ && "under the writer lock");
  area_->id_limit.store(0);  // first: a death from here to the last store leaves no block
  area_->id_next.store(b.next);
  area_->id_boot.store(b.boot);
  area_->id_limit.store(b.limit);
}

void SharedArea::take_id(std::int64_t next) {
  assert(holding_ && "under the writer lock");
  assert(next <= area_->id_limit.load());
  area_->id_next.store(next);
}

void SharedArea::count_commit() { area_->commits.fetch_add(1, std::memory_order_relaxed); }

SharedArea::Counters SharedArea::counters() const {
  return {area_->commits.load(std::memory_order_relaxed), area_->wal_syncs.load(std::memory_order_relaxed)};
}

namespace {
std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

void SharedArea::set_pace(std::int64_t ns) {
  if (mine_ < 0) return;
  ConnSlot& slot = area_->conns[mine_];
  if (slot.conn.load(std::memory_order_relaxed) == conn_) slot.pace_ns.store(ns, std::memory_order_relaxed);
}

bool SharedArea::peers_at_work() const {
  const std::int64_t since = monotonic_ns() - kSyncPeerUs * 1000;
  const std::uint32_t high = std::min<std::uint32_t>(area_->conns_high.load(), kConnSlots);
  for (std::uint32_t i = 0; i < high; ++i) {
    const ConnSlot& slot = area_->conns[i];
    if (static_cast<int>(i) != mine_ && slot.pace_ns.load(std::memory_order_relaxed) > since &&
        slot.conn.load(std::memory_order_relaxed) != 0)
      return true;
  }
  return false;
}

bool SharedArea::watch_for_sync(std::uint32_t seen) {
  static const std::size_t places = std::min<std::size_t>(std::thread::hardware_concurrency() / 4, kSyncWatchers);
  for (std::size_t i = 0; i < places; ++i) {
    pthread_mutex_t& place = area_->watchers[i];
    if (try_robust(place) != 0) continue;
    const bool ended = spin_until(kSyncWatchUs, [&] { return area_->syncs.load(std::memory_order_acquire) != seen; });
    pthread_mutex_unlock(&place);
    return ended;
  }
  return false;
}

SharedArea::Holders SharedArea::holders() const {
  const FifoLock& l = area_->writer;
  const std::uint64_t head = l.head.load();
  const Ticket& t = l.ring[head % kTickets];
  const bool held = head < l.tail.load() && t.turn.load() == kGo;
  return {held ? static_cast<pid_t>(t.pid) : 0, static_cast<pid_t>(area_->syncer_pid.load(std::memory_order_relaxed))};
}

std::uint64_t SharedArea::synced_sequence() const { return area_->synced.load(std::memory_order_acquire); }

void SharedArea::sync_through(std::uint64_t seq, const std::function<void()>& sync) {
  // Waiting for a sync, then at work towards the next commit.
  set_pace(0);
  struct Pace {
    SharedArea& area;
    ~Pace() { area.set_pace(monotonic_ns()); }
  } pace{*this};
  const auto waiting_since = std::chrono::steady_clock::now();
  for (;;) {
    const std::uint32_t seen = area_->syncs.load(std::memory_order_acquire);
    if (area_->synced.load(std::memory_order_acquire) >= seq) return;
    const int rc = try_robust(area_->syncer);
    if (rc == EBUSY) {
      // A sync is not a lock: a syncer that stalls (stopped, or in a debugger) holds nobody's
      // commit for longer than this bound, past which the waiter syncs the log itself.
      if (std::chrono::steady_clock::now() - waiting_since >= std::chrono::milliseconds(kSyncerBoundMs)) {
        sync_now(sync);
        continue;
      }
      // Another process syncs: wait for it to finish rather than queue on the mutex, so that the
      // commits it covers return at once and not one by one. A syncer that dies leaves the mutex
      // to the kernel, not this word: the timeout finds it free.
      if (!watch_for_sync(seen)) {
        area_->sync_waiters.fetch_add(1);
        futex_wait(area_->syncs, seen, kSyncerCheckMs);
        area_->sync_waiters.fetch_sub(1);
      }
      continue;
    }
    if (rc != 0) {
      log_line("cannot take the syncer lock of the shared area", std::strerror(rc));
      throw StoreError{MQRC_RESOURCE_PROBLEM};
    }
    struct Unlock {
      Layout& area;
      ~Unlock() {
        area.syncer_pid.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&area.syncer);
      }
    } unlock{*area_};
    area_->syncer_pid.store(getpid(), std::memory_order_relaxed);
    if (area_->synced.load(std::memory_order_acquire) >= seq) return;  // covered meanwhile
    // Writers already in the writer section finish within microseconds, and most of them commit
    // something to sync; so, soon, do the connections at work between durable commits. Waiting
    // for them (a bounded while) lets this sync cover them too, so that a producer and a consumer
    // share syncs instead of taking turns. A writer alone never waits.
    std::uint64_t queued = area_->writer.tail.load();
    spin_until(kSyncGatherUs, [&] {
      if (writers_before(area_->writer, queued)) return false;
      if (!peers_at_work()) return true;
      queued = area_->writer.tail.load();
      return false;
    });
    sync_now(sync);
    return;
  }
}

void SharedArea::sync_now(const std::function<void()>& sync) {
  // Read before the sync begins: every commit up to `target` is in the WAL already. Syncs may
  // overlap (one past the bound beside a stalled one): the synced sequence only grows.
  const std::uint64_t target = area_->committed.load(std::memory_order_acquire);
  sync();
  area_->wal_syncs.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t now = area_->synced.load();
  while (now < target && !area_->synced.compare_exchange_weak(now, target)) {
  }
  area_->syncs.fetch_add(1, std::memory_order_acq_rel);
  if (area_->sync_waiters.load() > 0) futex_wake_all(area_->syncs);
}

namespace {
std::size_t queue_home(std::int64_t queue) { return static_cast<std::uint64_t>(queue) * 0x9e3779b97f4a7c15ull >> 52; }
static_assert(kQueueSlots == 4096, "queue_home keeps 12 bits");
}  // namespace

QueueSlot* SharedArea::find_queue(std::int64_t queue) const {
  const std::size_t home = queue_home(queue);
  for (std::size_t i = 0; i < kQueueProbe; ++i) {
    QueueSlot& slot = area_->queues[(home + i) % kQueueSlots];
    const std::int64_t q = slot.queue.load(std::memory_order_acquire);
    if (q == queue) return &slot;
    if (q == 0) break;
  }
  return nullptr;
}

QueueSlot& SharedArea::queue_slot(std::int64_t queue) {
  if (QueueSlot* known = find_queue(queue)) return *known;
  const std::size_t home = queue_home(queue);
  QueueSlot* reusable = nullptr;
  for (std::size_t i = 0; i < kQueueProbe && !reusable; ++i) {
    QueueSlot& slot = area_->queues[(home + i) % kQueueSlots];
    if (slot.queue.load() <= 0) reusable = &slot;
  }
  if (!reusable) {
    // The neighbourhood is full: forgetting is always safe, depths are counted again and the
    // traffic read again as last written (losing at most the last interval's counts).
    for (QueueSlot& slot : area_->queues) slot.queue.store(0);
    reusable = &area_->queues[home];
  }
  reusable->depth.store(-1);
  reusable->traffic.store(kTrafficUnknown);
  reusable->queue.store(queue, std::memory_order_release);
  return *reusable;
}

std::optional<std::int64_t> SharedArea::depth(std::int64_t queue) const {
  const QueueSlot* slot = find_queue(queue);
  const std::int64_t depth = slot ? slot->depth.load(std::memory_order_acquire) : -1;
  return depth >= 0 ? std::optional(depth) : std::nullopt;
}

void SharedArea::set_depth(std::int64_t queue, std::int64_t depth) {
  assert(holding_ && "under the writer lock");
  assert(depth >= 0);
  queue_slot(queue).depth.store(depth, std::memory_order_release);
}

bool SharedArea::add_depth(std::int64_t queue, std::int64_t delta) {
  assert(holding_ && "under the writer lock");
  QueueSlot* slot = find_queue(queue);
  if (!slot || slot->depth.load() < 0) return false;
  slot->depth.fetch_add(delta);
  assert(slot->depth.load() >= 0 && "a commit never takes more than a queue holds");
  return true;
}

void SharedArea::forget_depth(std::int64_t queue) {
  assert(holding_ && "under the writer lock");
  if (QueueSlot* slot = find_queue(queue)) slot->depth.store(-1);
}

void SharedArea::forget_queue(std::int64_t queue) {
  assert(holding_ && "under the writer lock");
  if (QueueSlot* slot = find_queue(queue)) slot->queue.store(-1);
}

std::optional<SharedArea::Traffic> SharedArea::traffic(std::int64_t queue) const {
  const QueueSlot* slot = find_queue(queue);
  if (!slot || slot->traffic.load(std::memory_order_acquire) == kTrafficUnknown) return std::nullopt;
  return Traffic{slot->puts.load(std::memory_order_relaxed), slot->gets.load(std::memory_order_relaxed),
                 slot->last_put_ms.load(std::memory_order_relaxed), slot->last_get_ms.load(std::memory_order_relaxed)};
}

void SharedArea::set_traffic(std::int64_t queue, const Traffic& written) {
  assert(holding_ && "under the writer lock");
  QueueSlot& slot = queue_slot(queue);
  slot.puts.store(written.puts);
  slot.gets.store(written.gets);
  slot.last_put_ms.store(written.last_put_ms);
  slot.last_get_ms.store(written.last_get_ms);
  slot.traffic.store(kTrafficWritten, std::memory_order_release);
}

bool SharedArea::add_traffic(std::int64_t queue, std::int64_t puts, std::int64_t gets, std::int64_t now_ms) {
  assert(holding_ && "under the writer lock");
  QueueSlot* slot = find_queue(queue);
  if (!slot || slot->traffic.load() == kTrafficUnknown) return false;
  slot->puts.fetch_add(puts);
  slot->gets.fetch_add(gets);
  if (puts > 0) slot->last_put_ms.store(now_ms);
  if (gets > 0) slot->last_get_ms.store(now_ms);
  slot->traffic.store(kTrafficUnwritten, std::memory_order_release);
  return true;
}

std::vector<std::pair<std::int64_t, SharedArea::Traffic>> SharedArea::unwritten_traffic() const {
  std::vector<std::pair<std::int64_t, Traffic>> out;
  for (const QueueSlot& slot : area_->queues) {
    const std::int64_t queue = slot.queue.load();
    if (queue > 0 && slot.traffic.load() == kTrafficUnwritten)
      out.emplace_back(queue, Traffic{slot.puts.load(), slot.gets.load(), slot.last_put_ms.load(), slot.last_get_ms.load()});
  }
  return out;
}

void SharedArea::traffic_written(std::span<const std::int64_t> queues, std::int64_t now_ms) {
  assert(holding_ && "under the writer lock");
  for (std::int64_t queue : queues)
    if (QueueSlot* slot = find_queue(queue)) slot->traffic.store(kTrafficWritten);
  area_->traffic_written_ms.store(now_ms);
}

std::int64_t SharedArea::traffic_written_ms() const { return area_->traffic_written_ms.load(); }

std::vector<std::int64_t> SharedArea::known_queues() const {
  std::vector<std::int64_t> out;
  for (const QueueSlot& slot : area_->queues)
    if (const std::int64_t queue = slot.queue.load(); queue > 0) out.push_back(queue);
  return out;
}

void SharedArea::recover_if_a_writer_died(const std::function<void()>& also) {
  if (area_->writer_died.load() == 0) return;
  for (QueueSlot& slot : area_->queues) slot.depth.store(-1);
  bump_definitions();
  also();
  area_->writer_died.store(0);  // last: a recovery that failed is done again by the next writer
}

std::uint64_t SharedArea::definitions() const { return area_->definitions.load(std::memory_order_acquire); }
void SharedArea::bump_definitions() { area_->definitions.fetch_add(1, std::memory_order_acq_rel); }

SharedArea::Claim SharedArea::claim(const Lock& lock) {
  Held held(area_->claims);
  std::uint64_t free_slot = kLockSlots;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i) {
    if (area_->slots[i].message == lock.message) return Claim::held;
    if (area_->slots[i].message == 0 && free_slot == kLockSlots) free_slot = i;
  }
  if (free_slot == kLockSlots) {
    if (area_->lock_high >= kLockSlots) return Claim::full;
    free_slot = area_->lock_high;
  }
  Lock& slot = area_->slots[free_slot];
  Lock owner = lock;
  owner.message = 0;
  slot = owner;
  // The message id marks the slot as used: written last, so a holder that dies here leaves
  // either a free slot or a whole one.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.message = lock.message;
  area_->lock_high = std::max<std::uint64_t>(area_->lock_high, free_slot + 1);
  return Claim::claimed;
}

void SharedArea::note_backout(std::int64_t message, std::int64_t backout) {
  Held held(area_->claims);
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message == message) area_->slots[i].backout = backout;
}

std::vector<SharedArea::Lock> SharedArea::held_on(std::int64_t queue) const {
  Held held(area_->claims);
  std::vector<Lock> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && area_->slots[i].queue == queue) out.push_back(area_->slots[i]);
  return out;
}

std::size_t SharedArea::locks_on(std::int64_t queue) const { return held_on(queue).size(); }

std::vector<SharedArea::Lock> SharedArea::locks(std::int64_t conn) const {
  Held held(area_->claims);
  std::vector<Lock> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && (conn == 0 || area_->slots[i].conn == conn)) out.push_back(area_->slots[i]);
  return out;
}

void SharedArea::release(std::int64_t conn) {
  Held held(area_->claims);
  release_if(*area_, held, [&](const Lock& l) { return l.conn == conn; });
}

void SharedArea::release_message(std::int64_t message) {
  Held held(area_->claims);
  release_if(*area_, held, [&](const Lock& l) { return l.message == message; });
}

std::uint64_t SharedArea::release_count() const { return area_->releases.load(); }

int SharedArea::join(std::int64_t conn, const ProcessId& owner) {
  assert(conn > 0);
  int chosen = -1;
  for (std::size_t i = 0; i < kConnSlots; ++i) {
    const std::int64_t holder = area_->conns[i].conn.load();
    if (holder == conn) {  // an id reused after its connection went: the slot is stale
      chosen = static_cast<int>(i);
      break;
    }
    if (holder == 0 && chosen < 0) chosen = static_cast<int>(i);
  }
  // All taken: one left by a process that is gone (killed before its row was swept) is free.
  for (std::size_t i = 0; chosen < 0 && i < kConnSlots; ++i)
    if (!alive(area_->conns[i].pid, area_->conns[i].start_time, area_->conns[i].boot)) chosen = static_cast<int>(i);
  if (chosen < 0) return -1;
  ConnSlot& slot = area_->conns[chosen];
  slot.conn.store(0);  // taken whole or not at all by a reader
  slot.pid = owner.pid;
  slot.start_time = owner.start_time;
  slot.boot = boot_key();
  slot.since_ms.store(0);
  slot.puts.store(0);
  slot.pace_ns.store(0);
  slot.conn.store(conn, std::memory_order_release);
  mine_ = chosen;
  conn_ = conn;
  for (std::uint32_t high = area_->conns_high.load(); high < static_cast<std::uint32_t>(chosen) + 1 &&
                                                      !area_->conns_high.compare_exchange_weak(high, chosen + 1);) {
  }
  return chosen;
}

void SharedArea::leave(std::int64_t conn) {
  for (ConnSlot& slot : area_->conns)
    if (slot.conn.load() == conn) slot.conn.store(0);
  if (conn == conn_) mine_ = -1;
}

void SharedArea::publish(int slot, std::int64_t conn, const UnitOfWorkView& uow) {
  if (slot < 0) return;
  ConnSlot& s = area_->conns[slot];
  if (s.conn.load(std::memory_order_relaxed) != conn) return;
  s.puts.store(uow.puts, std::memory_order_relaxed);
  s.since_ms.store(uow.since_ms, std::memory_order_release);
}

std::optional<SharedArea::UnitOfWorkView> SharedArea::unit_of_work(std::int64_t conn) const {
  for (const ConnSlot& slot : area_->conns)
    if (slot.conn.load(std::memory_order_acquire) == conn)
      return UnitOfWorkView{slot.since_ms.load(std::memory_order_acquire), slot.puts.load(std::memory_order_relaxed)};
  return std::nullopt;
}

std::uint32_t SharedArea::wake_value(std::int64_t queue) const {
  return area_->wake[wake_word_of(queue)].load(std::memory_order_acquire);
}

void SharedArea::wake_word(std::size_t word, std::int64_t queue, std::uint32_t messages) {
  // Waking every sleeper for one message makes the many getters of a busy queue run for nothing
  // and then queue for the writer lock. Only when all of them wait on this queue and take any
  // message does it wake no more than one each.
  const WakeWord& sleeping = area_->sleeping[word];
  const bool exact = sleeping.choosy.load() == 0 && sleeping.queue.load() == queue;
  futex_wake(area_->wake[word], exact ? static_cast<int>(std::min<std::uint32_t>(messages, INT_MAX)) : INT_MAX);
}

void SharedArea::wake(std::int64_t queue) {
  const std::size_t word = wake_word_of(queue);
  area_->wake[word].fetch_add(1);
  if (area_->wake_waiters.load() == 0) return;
  // Waking takes a system call per word and a moment per sleeper: not in the writer section.
  if (holding_) {
    unwoken_ |= std::uint64_t{1} << word;
    Unwoken& pending = unwoken_for_[word];
    pending.queue = pending.messages == 0 || pending.queue == queue ? queue : -1;
    ++pending.messages;
  } else {
    wake_word(word, queue, 1);
  }
}

void SharedArea::pass_wake(std::int64_t queue) {
  if (area_->wake_waiters.load() > 0) futex_wake(area_->wake[wake_word_of(queue)], 1);
}

bool SharedArea::wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms, bool choosy) {
  // No syncer waits for a connection that waits for a message.
  const std::int64_t pace = mine_ >= 0 ? area_->conns[mine_].pace_ns.load(std::memory_order_relaxed) : 0;
  set_pace(0);
  const std::size_t at = wake_word_of(queue);
  std::atomic<std::uint32_t>& word = area_->wake[at];
  WakeWord& sleeping = area_->sleeping[at];
  sleeping.sleepers.fetch_add(1);
  if (choosy) sleeping.choosy.fetch_add(1);
  if (std::int64_t none = 0; !sleeping.queue.compare_exchange_strong(none, queue) && none != queue)
    sleeping.queue.store(-1);
  area_->wake_waiters.fetch_add(1);
  futex_wait(word, seen, timeout_ms);
  area_->wake_waiters.fetch_sub(1);
  if (choosy) sleeping.choosy.fetch_sub(1);
  // Whom a wakeup meant: a racing arrival may have named its own queue while this one slept.
  const std::int64_t meant = sleeping.queue.load();
  // The last to leave forgets the queue; one arriving meanwhile is then not known (0), and a
  // word not known wakes everyone.
  if (sleeping.sleepers.fetch_sub(1) == 1) sleeping.queue.store(0);
  if (pace != 0) set_pace(monotonic_ns());
  return word.load(std::memory_order_acquire) != seen && !choosy && meant > 0 && meant != queue;
}

}  // namespace vxlink::mqi::sqlite
