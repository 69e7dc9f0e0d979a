// The mapped layout of the shared file "qmgr.sync" (shared_area.hpp), and the rules for writing
// it. Every process maps the same bytes, so what a field may hold and who may change it is
// stated here, field by field, and each part of SharedArea keeps to it:
//
//   field                 written by                                 under
//   --------------------  -----------------------------------------  -----------------------------
//   magic                 the maker of the file, last                before the rename: nobody
//                                                                    else has it yet
//   epoch                 finish_transition (only grows, CAS)        the writer lock
//   writer.head/tail      a queued writer or the releaser            writer.guard
//   writer.ring[t]        its owner (pid..offered, before tail       writer.guard; `turn` also by
//                         moves); the releaser (turn); the holder    the holder of the writer lock
//                         (kDone, done_seq); its owner (asleep)      (offers), `asleep` none
//   writer.offers[]       the owner of the ticket, with its ticket   writer.guard
//   syncer_pid[i],        the syncer of place i                      syncer[i]
//     syncing_to[i]
//   committed             commit_sequence                            the writer lock
//   synced                any process that synced (only grows, CAS)  none: a sync is not a lock
//   syncs, sync_waiters   any process that synced / waits            none (atomic)
//   watchers[]            the mutexes themselves                     -
//   lock_high, slots[],   claim, note_backout, release*              claims
//     releases
//   wake[]                any process that made messages visible     none (atomic increments)
//   wake_waiters,         the sleepers themselves                    none (atomic)
//     sleeping[]
//   writer_died           a waiter that skipped a dead holder; the   writer.guard / the writer lock
//                         next holder clears it
//   definitions           bump_definitions                           the writer lock
//   queues[]              depths and traffic of SharedArea           the writer lock
//   traffic_written_ms    traffic_written                            the writer lock
//   commits, combined     count_commit (relaxed)                     the writer lock
//   wal_syncs             any process that synced (relaxed)          none
//   id_next/limit/boot    set_id_block, take_id                      the writer lock
//   conns_high            join (only grows, CAS)                     the writer lock
//   conns[].conn/pid/     join, leave; finish_transition clears      the writer lock
//     start_time/boot
//   conns[].since_ms/     the slot's owner alone (plain stores)      none: a reader sees a
//     puts/pace_ns                                                   moment's view
//
// A process may die at any instruction: every structure is written so that what it leaves is
// whole or ignored (the field written last marks a slot as used), and the robust mutexes hand
// their guard on at once.
#pragma once

#include "mqi/backends/sqlite/shared_area.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <type_traits>

namespace vxlink::mqi::sqlite {

constexpr std::size_t kWakeWords = 64;  // one bit each in SharedArea::unwoken_
constexpr std::size_t kLockSlots = 8192;
constexpr std::size_t kTickets = 1024;  // writers queued at once
constexpr std::size_t kQueueSlots = 4096;
constexpr std::size_t kConnSlots = 4096;  // connections whose unit of work is published
constexpr std::size_t kSyncWatchers = 4;  // group_commit.cpp
constexpr std::size_t kSyncers = 2;       // WAL syncs at once (group_commit.cpp)
constexpr std::size_t kOfferPlaces = 64;  // units of work handed over at once (writer_lock.cpp)
constexpr std::uint64_t kMagic = 0x41434e5953514d56ull;  // "VMQSYNCA": a new layout needs a new one

// One ticket of the writer queue and its owner. `turn` says what the ticket may do: wait (asleep),
// spin (it is next: the lock comes within one writer's section, so it watches instead of
// sleeping and takes over without a wakeup), or go (the lock is its own). `asleep` tells the
// releaser whether a wakeup is needed at all.
// A ticket may also carry an offer (SharedArea::Offer) in its offer place: a holder that did it
// in its own transaction says so with `done`, after writing the commit sequence to sync through.
enum : std::uint32_t { kWait = 0, kSpin = 2, kGo = 1, kDone = 3 };
struct Ticket {
  std::atomic<std::uint32_t> turn;
  std::atomic<std::uint32_t> asleep;
  std::int32_t pid;
  std::int64_t start_time;
  std::int64_t boot;
  std::uint32_t offered;  // 1: its offer place holds its offer
  std::atomic<std::uint64_t> done_seq;
};

// The unit of work a queued ticket offers. Ticket t uses place t % kOfferPlaces, and only while
// fewer than kOfferPlaces tickets are queued ahead of it (the holder's included): the ticket that
// used the place before it is then behind the head, done or gone, and no two queued tickets share
// a place. Written with the ticket, under the guard, before the tail moves.
struct OfferPlace {
  std::uint64_t ticket;
  std::int64_t conn;
  std::uint64_t unit;
  std::uint32_t epoch;
  std::uint32_t durable;
  std::uint32_t bytes;
  std::byte work[SharedArea::kOfferBytes];
};

// Tickets head..tail-1 are queued; head holds the lock while head < tail. Changed under `guard`
// only; atomics so that a syncer may look at them without it.
struct FifoLock {
  pthread_mutex_t guard;
  std::atomic<std::uint64_t> head;
  std::atomic<std::uint64_t> tail;
  Ticket ring[kTickets];
  OfferPlace offers[kOfferPlaces];
};

// True while a writer that took its ticket before `since` has not finished.
inline bool writers_before(const FifoLock& l, std::uint64_t since) { return l.head.load() < since; }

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
  // next; minus the commit sequence it waits to be synced through, while it waits for a sync
  // (so that a syncer sees it return once that sync ended); 0 while it waits for a message, or
  // never committed durable work. A slot left by a killed process may say it is returning until
  // the slot is taken again: a syncer then counts one peer too many, which costs a gather.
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
  pthread_mutex_t syncer[kSyncers];   // a held one: a WAL sync in progress
  std::atomic<std::int32_t> syncer_pid[kSyncers];   // of its holder while it syncs; 0 between syncs
  std::atomic<std::uint64_t> syncing_to[kSyncers];  // the commits its sync covers; 0 between syncs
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
  std::atomic<std::uint64_t> combined;   // offers done in another writer's transaction
  std::atomic<std::int64_t> id_next;   // SharedArea::IdBlock
  std::atomic<std::int64_t> id_limit;
  std::atomic<std::int64_t> id_boot;
  std::atomic<std::uint32_t> conns_high;  // slots at and above it were never taken
  ConnSlot conns[kConnSlots];
};
static_assert(std::is_trivially_copyable_v<SharedArea::Lock>);
static_assert(kWakeWords <= 64, "SharedArea::unwoken_ has a bit, and unwoken_for_ an entry, per wake word");
static_assert(kTickets % kOfferPlaces == 0 && kOfferPlaces <= kTickets);
constexpr std::size_t kAreaSize = (sizeof(SharedArea::Layout) + 4095) / 4096 * 4096;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

}  // namespace vxlink::mqi::sqlite
