// The small file "qmgr.sync" in the queue-manager directory, mapped shared by every process that
// uses the queue manager. The file is made whole under a temporary name (allocated in full, so a
// full disk can never turn a touch of the mapping into SIGBUS) and renamed into place; the
// database row of the queue manager names its inode, so a file replaced or deleted under live
// connections is noticed and breaks them (store.hpp). It holds:
// - a copy of the epoch of the database row, moved only by the step that moves the row (a stop,
//   a start, or the finishing of one that was killed), so that a call sees a stop without a read;
// - the writer lock, served in arrival order before BEGIN IMMEDIATE, so that no writer is starved
//   and none meets SQLITE_BUSY. Every queued ticket names its owner (pid, start time, boot): a
//   waiter that sees the queue not move checks the owner of the head and skips it only when that
//   process is gone, never after a mere timeout, so a stalled holder (SIGSTOP, a debugger) keeps
//   its lock. A writer queued for it may offer its unit of work, encoded in a place of its own
//   (Offer): the holder writes every offer queued behind it in its own transaction, so that the
//   commits of many processes cost one transaction and one sync;
// - the group commit: the commit sequence (taken under the writer lock, so it follows WAL order)
//   and the synced sequence, with a syncer in each of two places, each a robust mutex, which the
//   kernel hands on at once when its holder dies (two syncs overlap on the disk: a commit written
//   while one runs starts the other rather than wait for the first to end); and a few watching places (robust mutexes too): the
//   holder of one waits for a sync by watching, not sleeping, so that it runs on at once;
// - the depth of each queue, kept here so that a commit writes no page of the queues table: a
//   queue's depth is counted from the messages table when first needed and then moved by every
//   commit under the writer lock; all are forgotten (and counted again) when a writer died
//   holding the writer lock, as its commit may have gone in without its count;
// - beside each depth, the queue's traffic counters, moved by every commit and written to the
//   database about once a second, so that they cost a commit no page either;
// - the operators' counters: write transactions committed and WAL syncs performed, moved by one
//   relaxed increment each and never written to the database, so they outlive every process but
//   start again from zero when the file is made again;
// - one slot per live connection, where it publishes when its unit of work began and how many
//   uncommitted puts it holds (those stay in its own memory until the commit), for the admin tool,
//   and whether it is at work between durable commits (neither waiting for a sync nor for a
//   message), for the syncer, which waits a moment for the commits of such connections;
// - wake words, one per queue hash: a commit that makes messages visible bumps the word and wakes
//   its futex waiters, which is how a waiting get in another process learns of new messages. Who
//   sleeps on each word is kept beside it, so that a commit wakes one getter per message when all
//   of them wait on its queue for any message, and everyone otherwise;
// - the message locks: one slot per message got under syncpoint and not yet committed or backed
//   out, naming the connection and its process. A locked message is invisible to every other get
//   and browse. Locks are not durable on purpose: a crash or a stop of the queue manager backs
//   out every open unit of work, and a lock whose process died is backed out by whoever meets it.
//   The lock table is guarded by a robust mutex of its own, so that locking a message never waits
//   for a database writer and a holder that dies mid-edit hands the table on at once.
// Each of these parts has its file under shared_area/, over the one mapped layout
// (shared_area/layout.hpp), whose table says which fields a process may write and under which
// lock. A method said to run "under the writer lock" asserts that this mapping holds it.
#pragma once

#include "mqi/backends/sqlite/access.hpp"
#include "mqi/backends/sqlite/process.hpp"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

namespace vxlink::mqi::sqlite {

struct QueueSlot;

class SharedArea {
 public:
  // --- the file, the epoch and the ids (shared_area/mapping.cpp)
  // Maps the existing file open on `fd` (kept open by the caller no longer than this call).
  // Throws StoreError (2102) when it cannot be mapped.
  SharedArea(int fd, ino_t inode);
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  // Makes a complete new "qmgr.sync" in the directory open on `dirfd` (named `dir` in log lines),
  // atomically: a temporary name (never following a link), full allocation, rename. Its epoch is
  // `epoch`, its mode and group those of `access`. Returns its inode. Throws StoreError: 2102 on
  // a full disk or I/O error.
  static ino_t make(const StoreAccess& access, int dirfd, const std::string& dir, std::uint32_t epoch);
  // True when the file open on `fd` is a complete shared area of this layout.
  static bool valid(int fd);

  ino_t inode() const { return inode_; }

  struct Lock;  // a message got under syncpoint, below

  std::uint32_t epoch() const;
  // Moves to `epoch` (never back), wakes every waiter, then releases every message lock and
  // returns them: the shared half of a stop or start, after its database commit.
  std::vector<Lock> finish_transition(std::uint32_t epoch);

  // The ids of new rows (queues, messages, connections, handles): a block [next, limit) reserved
  // in the queue manager's database row (Store::new_id), handed out under the writer lock. `boot`
  // is the boot it was reserved in. Written so that a death at any point leaves either the whole
  // block or none (limit 0).
  struct IdBlock {
    std::int64_t next = 0;
    std::int64_t limit = 0;
    std::int64_t boot = 0;
  };
  IdBlock id_block() const;             // under the writer lock
  void set_id_block(const IdBlock& b);  // under the writer lock
  void take_id(std::int64_t next);      // under the writer lock: the block's next id moves on

  // --- the writer lock and its offers (shared_area/writer_lock.cpp)
  // A unit of work offered by a writer queued for the writer lock to the holder, which may write
  // it in its own transaction and tell it so: the commits of every process queued then cost one
  // transaction and one sync. `work` is the unit as the store encodes it (unit_of_work.hpp), at
  // most kOfferBytes (a larger one is not offered); `unit` numbers the units the connection
  // offered, so that a maker told nothing (its holder died between the commit and the telling)
  // can find out from the database whether its unit went in.
  static constexpr std::size_t kOfferBytes = 16384;
  struct Offer {
    std::int64_t conn = 0;      // whose unit of work
    std::uint32_t epoch = 0;    // the epoch it was made in: done only while that is the row's
    bool durable = false;       // needs a sync before its commit returns
    std::uint64_t unit = 0;
    std::span<const std::byte> work;
  };
  // An offer as the holder reads it, copied out of the shared area.
  struct QueuedOffer {
    std::uint64_t ticket = 0;
    std::int64_t conn = 0;
    std::uint64_t unit = 0;
    std::uint32_t epoch = 0;
    bool durable = false;
    std::vector<std::byte> work;
  };
  // The writer lock, FIFO by ticket, with an offer or none. Either the lock is the caller's
  // (unlock with the ticket), or a holder did the offer (done: sync through `seq` when not 0).
  // `offered`: the offer was where holders could take it, so one that died before it could tell
  // may have written it.
  struct Turn {
    std::uint64_t ticket = 0;
    bool done = false;
    std::uint64_t seq = 0;
    bool offered = false;
  };
  Turn lock(const Offer* offer = nullptr);
  void unlock(std::uint64_t ticket);
  // Under the writer lock of ticket `ticket`: the offers queued behind it, with their tickets;
  // and, once the commit that did some of them took its sequence, telling their makers.
  std::vector<QueuedOffer> offers_behind(std::uint64_t ticket) const;
  void offers_done(std::span<const std::uint64_t> tickets, std::uint64_t seq);

  // --- group commit and the operators' counters (shared_area/group_commit.cpp)
  // Group commit. commit_sequence: under the writer lock, right after a commit that must reach
  // the disk; returns its number. sync_through: outside the writer lock, returns once a sync that
  // began after commit `seq` was written has completed, running `sync` itself when no other
  // process covered it, or when the process syncing has not finished within a bound (a stalled
  // syncer delays nobody's commit longer). A sync that throws leaves the sequence unsynced and
  // passes the error on.
  std::uint64_t commit_sequence();
  void sync_through(std::uint64_t seq, const std::function<void()>& sync);
  std::uint64_t synced_sequence() const;

  // Who holds the writer lock and who is syncing the log right now (0: nobody), for the tools
  // that watch for stalls and the fault tests that stall them. A moment's view.
  struct Holders {
    pid_t writer = 0;
    pid_t syncer = 0;
  };
  Holders holders() const;

  // The operators' counters. count_commit: under the writer lock, after a write transaction
  // committed (durable or not), with the offers it did. Syncs are counted by sync_through, once
  // per WAL sync that completed, however many commits it covered.
  void count_commit(std::size_t offers_done);
  struct Counters {
    std::uint64_t commits = 0;
    std::uint64_t syncs = 0;
    std::uint64_t combined = 0;  // offers done
  };
  Counters counters() const;

  // --- depths, traffic and definitions of queues (shared_area/queue_counts.cpp)
  // The depth of a queue when known. Exact under the writer lock; a moment's view without it.
  std::optional<std::int64_t> depth(std::int64_t queue) const;
  // Under the writer lock: sets, moves (when known) and forgets depths.
  void set_depth(std::int64_t queue, std::int64_t depth);
  bool add_depth(std::int64_t queue, std::int64_t delta);  // false when the depth is not known
  void forget_depth(std::int64_t queue);

  // The traffic counters of a queue (messages put and got, when last), moved here by every
  // commit and written to the database by one commit a second (Store), so that a commit writes
  // no page for them. When known, they are the database's row and every commit since.
  struct Traffic {
    std::int64_t puts = 0;
    std::int64_t gets = 0;
    std::int64_t last_put_ms = 0;
    std::int64_t last_get_ms = 0;
  };
  std::optional<Traffic> traffic(std::int64_t queue) const;
  // Under the writer lock: the counters as read from the database; moves (false when not known);
  // those moved since they were last written; and that they were written (at `now_ms`).
  void set_traffic(std::int64_t queue, const Traffic& written);
  bool add_traffic(std::int64_t queue, std::int64_t puts, std::int64_t gets, std::int64_t now_ms);
  std::vector<std::pair<std::int64_t, Traffic>> unwritten_traffic() const;
  void traffic_written(std::span<const std::int64_t> queues, std::int64_t now_ms);
  std::int64_t traffic_written_ms() const;

  // Under the writer lock: forgets all that is known of a deleted queue; the queues known.
  void forget_queue(std::int64_t queue);
  std::vector<std::int64_t> known_queues() const;
  // Under the writer lock: when a holder of the writer lock died since, forgets every depth and
  // moves definitions(), as its commit may have gone in without them, and runs `also`.
  void recover_if_a_writer_died(const std::function<void()>& also);

  // A number that moves after every commit that defined, altered or deleted a queue, and when a
  // writer died (it may have done so): what a connection read of a queue's definition holds
  // while the number is the one it read before.
  std::uint64_t definitions() const;
  void bump_definitions();  // under the writer lock, after the commit

  // --- message locks (shared_area/message_locks.cpp)
  struct Lock {
    std::int64_t message = 0;  // messages.id; 0 marks a free slot
    std::int64_t queue = 0;
    std::int64_t conn = 0;
    std::int64_t pid = 0;
    std::int64_t start_time = 0;
    std::int64_t boot = 0;     // boot_key() of the machine's boot it was taken in
    // The BackoutCount its holder read, so that a backout sets the count to one more than that:
    // done twice (a backer-out killed after its commit, before it released the lock), it counts
    // once. -1 until the holder read the message (then nobody saw it, and a backout counts nothing).
    std::int64_t backout = -1;
  };
  enum class Claim { claimed, held, full };
  // Locks the message unless another lock holds it (held) or the table is full.
  Claim claim(const Lock& lock);
  // The BackoutCount the holder of the lock on `message` read, when it differs from the claim's.
  void note_backout(std::int64_t message, std::int64_t backout);
  std::vector<Lock> held_on(std::int64_t queue) const;  // the locks on the messages of a queue
  std::size_t locks_on(std::int64_t queue) const;
  std::vector<Lock> locks(std::int64_t conn = 0) const;  // of one connection, or all with 0
  void release(std::int64_t conn);                       // every lock of the connection
  void release_message(std::int64_t message);
  // Counts every release of a lock. A get that saw the same count before its read snapshot and
  // after its claim knows that no message was taken (deleted, then released) in between.
  std::uint64_t release_count() const;

  // --- connection slots (shared_area/conn_slots.cpp)
  // The published unit of work of each connection. A connection takes a slot under the writer
  // lock once its row is committed (a slot of the same id, or of a process that is gone, is
  // reused) and leaves it under the writer lock when its row goes; a stop or start empties them
  // all. Only the owner writes its unit of work, with plain stores: a reader sees a moment's view.
  struct UnitOfWorkView {
    std::int64_t since_ms = 0;  // Unix time in milliseconds when it began; 0: none
    std::int64_t puts = 0;      // uncommitted puts
  };
  // Returns the slot index, or -1 when every slot is taken by a live connection. The slot is this
  // mapping's own from then on (sync_through and wait_for_change tell in it what they wait for).
  int join(std::int64_t conn, const ProcessId& owner);
  void leave(std::int64_t conn);
  // By the owner of slot `slot` (ignored when -1 or the slot is no longer `conn`'s).
  void publish(int slot, std::int64_t conn, const UnitOfWorkView& uow);
  // The published unit of work of `conn`; nullopt when it has no slot.
  std::optional<UnitOfWorkView> unit_of_work(std::int64_t conn) const;

  // --- wake words (shared_area/wake_words.cpp)
  // The wake word of a queue: read it before looking for a message, then wait_for_change with
  // that value, so that a commit between the look and the wait is never missed.
  std::uint32_t wake_value(std::int64_t queue) const;
  // One message made visible on the queue: wakes a sleeper of its word for it (under the writer
  // lock, at its unlock), or every sleeper of the word unless all wait on this queue and none is
  // choosy.
  void wake(std::int64_t queue);
  // Blocks until the word changes, a stop, or `timeout_ms` passes (no busy waiting). A choosy
  // waiter (a browse, a get by identifier) may not take the message it is woken for, so it is
  // woken for every one. True when the wakeup may have been meant for a sleeper of another
  // queue: then, unless the caller takes a message, it must pass_wake it on.
  bool wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms, bool choosy);
  void pass_wake(std::int64_t queue);

  struct Layout;  // the mapped file (shared_area/layout.hpp)

 private:
  int peers_at_work(int enough) const;  // other connections at work, counted up to `enough`
  std::vector<Lock> release_all();  // every message lock
  void leave_all();                 // every connection slot, under the writer lock
  void wake_all();                  // every wake word and its sleepers
  void wake_pending();              // the words moved under the writer lock, at its unlock
  // Syncs the log with `sync` and marks every commit written before it as synced; tells in
  // `announce`, when given, which commits the sync covers while it runs.
  void sync_now(const std::function<void()>& sync, std::atomic<std::uint64_t>* announce);
  // Watches a while for the sync in progress to end, when a watching place is free; false when
  // it did not, and the caller sleeps.
  bool watch_for_sync(std::uint32_t seen);
  void set_pace(std::int64_t ns);
  void wake_word(std::size_t word, std::int64_t queue, std::uint32_t messages);
  QueueSlot* find_queue(std::int64_t queue) const;
  QueueSlot& queue_slot(std::int64_t queue);  // found, or taken for the queue

  Layout* area_ = nullptr;
  ino_t inode_ = 0;
  bool holding_ = false;      // the writer lock, through this mapping
  std::uint64_t unwoken_ = 0;  // wake words moved under the writer lock, woken at its unlock
  struct Unwoken {
    std::int64_t queue = 0;  // -1: several
    std::uint32_t messages = 0;
  };
  std::array<Unwoken, 64> unwoken_for_{};  // what each of them was moved for
  std::vector<std::uint64_t> done_asleep_;  // tickets whose offers were done, woken at the unlock
  int mine_ = -1;  // the slot of this mapping's connection
  std::int64_t conn_ = 0;
};

// The writer lock for one scope, unless a holder did the offer made with it (done()).
class WriterLock {
 public:
  explicit WriterLock(SharedArea& area, const SharedArea::Offer* offer = nullptr)
      : area_(area), turn_(area.lock(offer)) {}
  ~WriterLock() {
    if (!turn_.done) area_.unlock(turn_.ticket);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool done() const { return turn_.done; }
  std::uint64_t done_seq() const { return turn_.seq; }
  bool offered() const { return turn_.offered; }
  std::uint64_t ticket() const { return turn_.ticket; }

 private:
  SharedArea& area_;
  SharedArea::Turn turn_;
};

}  // namespace vxlink::mqi::sqlite
