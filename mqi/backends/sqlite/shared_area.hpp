// The small file "qmgr.sync" in the queue-manager directory, mapped shared by every process that
// uses the queue manager. It holds:
// - the epoch, bumped by every stop and start: a connection made in another epoch is broken (2009);
// - a fair ticket lock that serialises writers in arrival order before BEGIN IMMEDIATE, so that no
//   writer is starved and none meets SQLITE_BUSY;
// - wake words, one per queue hash: a commit that makes messages visible bumps the word and wakes
//   its futex waiters, which is how a waiting get in another process learns of new messages;
// - the message locks: one slot per message got under syncpoint and not yet committed or backed
//   out, naming the connection and its process. A locked message is invisible to every other get
//   and browse. Locks are not durable on purpose: a crash or a stop of the queue manager backs
//   out every open unit of work, and a lock whose process died is backed out by whoever meets it.
// The lock table has its own small ticket lock, taken inside each call below, so that locking a
// message never waits for a database writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vxlink::mqi::sqlite {

class SharedArea {
 public:
  // Maps (creating when missing) the file at `path`. Throws StoreError (2102) on failure.
  explicit SharedArea(const std::string& path);
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  std::uint32_t epoch() const;
  void set_epoch(std::uint32_t epoch);  // and wakes every waiter

  // Takes the writer lock: FIFO by ticket. A holder or a ticket that makes no progress for two
  // seconds is presumed dead and skipped; SQLite's own lock still keeps the data safe then.
  std::uint32_t lock();
  void unlock(std::uint32_t ticket);

  struct Lock {
    std::int64_t message = 0;  // messages.id; 0 marks a free slot
    std::int64_t queue = 0;
    std::int64_t conn = 0;
    std::int64_t pid = 0;
    std::int64_t start_time = 0;
    std::int64_t boot = 0;     // boot_key() of the machine's boot it was taken in
  };
  enum class Claim { claimed, held, full };
  // Locks the message unless another lock holds it (held) or the table is full.
  Claim claim(const Lock& lock);
  std::vector<std::int64_t> held_on(std::int64_t queue) const;  // the locked messages of a queue
  std::size_t locks_on(std::int64_t queue) const;
  std::vector<Lock> locks(std::int64_t conn = 0) const;  // of one connection, or all with 0
  void release(std::int64_t conn);                       // every lock of the connection
  void release_message(std::int64_t message);
  void release_all();
  // Counts every release of a lock. A get that saw the same count before its read snapshot and
  // after its claim knows that no message was taken (deleted, then released) in between.
  std::uint64_t release_count() const;

  // The wake word of a queue: read it before looking for a message, then wait_for_change with
  // that value, so that a commit between the look and the wait is never missed.
  std::uint32_t wake_value(std::int64_t queue) const;
  void wake(std::int64_t queue);
  // Blocks until the word changes, a stop, or `timeout_ms` passes (no busy waiting).
  void wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms);

  struct Layout;  // the mapped file

 private:
  Layout* area_ = nullptr;
};

// The writer lock for one scope.
class WriterLock {
 public:
  explicit WriterLock(SharedArea& area) : area_(area), ticket_(area.lock()) {}
  ~WriterLock() { area_.unlock(ticket_); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedArea& area_;
  std::uint32_t ticket_;
};

}  // namespace vxlink::mqi::sqlite
