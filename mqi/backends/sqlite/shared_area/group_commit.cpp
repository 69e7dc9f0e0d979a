#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/shared_area/primitives.hpp"
#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/core/log.hpp"

#include <algorithm>
#include <iterator>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

namespace {

// Whether a syncer first gathers depends on how many other connections are at work: returned
// from a durable commit within kSyncPeerUs, or waiting for a sync that has ended (returning now,
// their next commit microseconds away). With at most kGatherPeers of them, it waits for up to
// kSyncGatherUs while writers are in the section or a peer is at work, so that a few connections
// (a producer and its consumer) share one sync rather than take turns at the disk. With more it
// syncs at once, beside the sync in progress if need be: among many there is always a peer at
// work, the next sync comes soon anyway, and every microsecond of gathering is one more on each
// of their commits. (The disk takes the syncs of one file nearly one after the other, fdatasync
// here 84 µs alone and 154 µs each with two at once: the second place is a pipeline.)
// Measured in one run, median of two, messages/s, gathering at any count against this rule:
// 1 producer and 1 consumer 6,200 / 7,300; 2 producers 13,500 / 13,600; 4 producers 20,000 /
// 20,500; 8 producers 29,600 / 29,200; 16 producers 45,300 / 47,900; 16 producers and 16
// consumers 29,800 / 32,000. The rule holds from two to six peers alike.
constexpr int kSyncGatherUs = 50;
constexpr int kGatherPeers = 3;
constexpr std::uint64_t kGathering = ~std::uint64_t{0};  // SharedArea::Layout::syncing_to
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
// (kSyncWatchers places, layout.hpp.)
constexpr int kSyncWatchUs = 500;

}  // namespace

int SharedArea::peers_at_work(int enough) const {
  const std::int64_t since = monotonic_ns() - kSyncPeerUs * 1000;
  const std::uint64_t synced = area_->synced.load(std::memory_order_acquire);
  const std::uint32_t high = std::min<std::uint32_t>(area_->conns_high.load(), kConnSlots);
  int peers = 0;
  for (std::uint32_t i = 0; i < high && peers < enough; ++i) {
    const ConnSlot& slot = area_->conns[i];
    const std::int64_t pace = slot.pace_ns.load(std::memory_order_relaxed);
    const bool returning = pace < 0 && static_cast<std::uint64_t>(-pace) <= synced;
    if (static_cast<int>(i) != mine_ && (pace > since || returning) && slot.conn.load(std::memory_order_relaxed) != 0)
      ++peers;
  }
  return peers;
}

std::uint64_t SharedArea::commit_sequence() {
  assert(holding_ && "taken in WAL order, under the writer lock");
  return area_->committed.fetch_add(1) + 1;
}

void SharedArea::count_commit(std::size_t offers_done) {
  assert(holding_ && "under the writer lock");
  area_->commits.fetch_add(1, std::memory_order_relaxed);
  if (offers_done > 0) area_->combined.fetch_add(offers_done, std::memory_order_relaxed);
}

SharedArea::Counters SharedArea::counters() const {
  return {area_->commits.load(std::memory_order_relaxed), area_->wal_syncs.load(std::memory_order_relaxed),
          area_->combined.load(std::memory_order_relaxed)};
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

std::uint64_t SharedArea::synced_sequence() const { return area_->synced.load(std::memory_order_acquire); }

void SharedArea::sync_through(std::uint64_t seq, const std::function<void()>& sync) {
  // Waiting for a sync through `seq`, then at work towards the next commit.
  set_pace(-static_cast<std::int64_t>(seq));
  struct Pace {
    SharedArea& area;
    ~Pace() { area.set_pace(monotonic_ns()); }
  } pace{*this};
  const auto waiting_since = std::chrono::steady_clock::now();
  for (;;) {
    const std::uint32_t seen = area_->syncs.load(std::memory_order_acquire);
    if (area_->synced.load(std::memory_order_acquire) >= seq) return;
    // A sync that began after this commit was written covers it: wait for its end. Otherwise
    // start one in a free place, beside a sync in progress that began too early: the disk
    // overlaps them, so a commit waits for one sync, not for the rest of another first. What a
    // place says it covers counts only while its syncer holds it: one that died there (its
    // mutex is free, or handed on by the kernel) covers nothing, and whoever takes the place
    // next clears what it said.
    bool covered = false;
    int place = -1;
    for (std::size_t i = 0; i < kSyncers; ++i) {
      const int rc = try_robust(area_->syncer[i]);
      if (rc == EBUSY) {
        covered = covered || area_->syncing_to[i].load(std::memory_order_acquire) >= seq;
        continue;
      }
      if (rc != 0) {
        log_line("cannot take the syncer lock of the shared area", std::strerror(rc));
        throw StoreError{MQRC_RESOURCE_PROBLEM};
      }
      area_->syncing_to[i].store(0, std::memory_order_release);
      area_->syncer_pid[i].store(0, std::memory_order_relaxed);
      if (place < 0) place = static_cast<int>(i);
      else pthread_mutex_unlock(&area_->syncer[i]);
    }
    if (covered && place >= 0) {
      pthread_mutex_unlock(&area_->syncer[place]);
      place = -1;
    }
    if (place < 0) {
      // A sync is not a lock: a syncer that stalls (stopped, or in a debugger) holds nobody's
      // commit for longer than this bound, past which the waiter syncs the log itself.
      if (std::chrono::steady_clock::now() - waiting_since >= std::chrono::milliseconds(kSyncerBoundMs)) {
        sync_now(sync, nullptr);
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
    struct Unlock {
      Layout& area;
      int place;
      ~Unlock() {
        area.syncing_to[place].store(0, std::memory_order_release);
        area.syncer_pid[place].store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&area.syncer[place]);
      }
    } unlock{*area_, place};
    area_->syncer_pid[place].store(getpid(), std::memory_order_relaxed);
    if (area_->synced.load(std::memory_order_acquire) >= seq) return;  // covered meanwhile
    if (peers_at_work(kGatherPeers + 1) <= kGatherPeers) {
      // While it gathers, this sync covers every commit written so far (it reads which when it
      // begins): a commit meanwhile waits for it rather than start a sync of its own beside it.
      area_->syncing_to[place].store(kGathering, std::memory_order_release);
      // Writers already in the writer section finish within microseconds, and most of them
      // commit something to sync; so, soon, do the peers at work. Waiting for them (a bounded
      // while) lets this sync cover them too. A writer alone never waits.
      std::uint64_t queued = area_->writer.tail.load();
      spin_until(kSyncGatherUs, [&] {
        if (writers_before(area_->writer, queued)) return false;
        if (peers_at_work(1) == 0) return true;
        queued = area_->writer.tail.load();
        return false;
      });
    }
    sync_now(sync, &area_->syncing_to[place]);
    return;
  }
}

void SharedArea::sync_now(const std::function<void()>& sync, std::atomic<std::uint64_t>* announce) {
  // Read before the sync begins: every commit up to `target` is in the WAL already. Syncs
  // overlap: the synced sequence only grows.
  const std::uint64_t target = area_->committed.load(std::memory_order_acquire);
  if (announce) announce->store(target, std::memory_order_release);
  sync();
  area_->wal_syncs.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t now = area_->synced.load();
  while (now < target && !area_->synced.compare_exchange_weak(now, target)) {
  }
  area_->syncs.fetch_add(1, std::memory_order_acq_rel);
  if (area_->sync_waiters.load() > 0) futex_wake_all(area_->syncs);
}

}  // namespace vxlink::mqi::sqlite
