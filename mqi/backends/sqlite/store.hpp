// One open queue manager of the embedded backend: its directory, its SQLite database and its
// shared area. The database file "qmgr.db" (WAL mode) holds:
//   qmgr      one row: magic, format, name, running flag, epoch (bumped by every stop and start),
//             the inode of the shared file "qmgr.sync" that belongs to it, and the end of the
//             ids reserved so far (new_id)
//   queues    definitions of the queues (the attributes of the first format: attributes.hpp);
//             temporary dynamic queues carry the connection and the handle that made them (their
//             depths live in the shared area; the column curdepth is left unused)
//   messages  one row per committed message: queue, priority, ids, BackoutCount, the descriptor
//             as put, the body. A put under syncpoint stays in its session until the commit; a get
//             under syncpoint locks its row in the shared area (shared_area.hpp).
//   conns     live connections: process id, start time, boot id, epoch, and the number of the
//             last unit of work it offered that another connection committed for it
//   handles   open handles: connection, queue, input mode, output
//   traffic   counters of puts and gets (traffic.hpp)
//   attributes the attributes added since the first format, of queues and the queue manager
// The schema is one list of numbered migrations in store.cpp; the format in qmgr says how far a
// store has gone, and opening one takes it the rest of the way.
#pragma once

#include "mqi/backends/sqlite/access.hpp"
#include "mqi/backends/sqlite/shared_area.hpp"
#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/backends/sqlite/unit_of_work.hpp"
#include "mqi/core/reasons.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::mqi::sqlite {

// The store root: MQI_STORE_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/mqi.
std::string store_root();

struct QmgrRow {
  bool running = false;
  std::uint32_t epoch = 0;
  std::int64_t area = 0;  // inode of the shared file
};

// A file descriptor owned for one scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  void reset(int fd = -1);
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

class Store {
 public:
  // Opens the queue manager `name` under the store root and maps its shared file, making a new
  // one when it is missing, replaced, or of an older layout (which breaks the connections made
  // with the old one). Throws StoreError: 2059 when there is none, 2101 when the directory holds
  // a file that is not a queue manager's, 2058 when the file names another queue manager, 2102
  // for I/O errors and a full disk, 2035 (with a log line naming the path) when the directory or
  // a file of it belongs to another user (outside the group of MQI_STORE_GROUP, or writable by
  // other users when that is set), is a symbolic link, or the store root may be written by other
  // users (but that group) and is not sticky, and when MQI_STORE_GROUP names no group or one this
  // process is not a member of.
  explicit Store(std::string_view name);
  // Makes a new queue manager (4001 when the directory exists), running, with the model queue,
  // private to this user or, with MQI_STORE_GROUP, shared by that group (StoreAccess):
  // built whole in a hidden directory beside it and renamed into place, so a killed create
  // leaves nothing under the name.
  static void create(std::string_view name);
  // True when the directory of `name` holds only what an interrupted create of an older version
  // left (no complete queue-manager row, nothing foreign), which may then be deleted.
  static bool half_made(std::string_view name);

  const std::string& dir() const { return dir_; }
  Database& db() { return db_; }
  SharedArea& area() { return *area_; }

  QmgrRow read_qmgr();
  // The number of committed messages on a queue: from the shared area, else counted (and, under
  // the writer lock and before the transaction changed the queue, kept there).
  std::int64_t depth(std::int64_t queue);
  // Inside a write transaction: the depth with what the transaction wrote so far.
  std::int64_t depth_written(std::int64_t queue);

  // Inside a write transaction: MQRC_NONE while the queue manager runs in `epoch` with the shared
  // file this store mapped, else 2009 (stopped, restarted, or its shared file replaced since).
  MQLONG current(std::uint32_t epoch);
  // True once the shared file this store mapped is no longer the one in the directory (deleted or
  // replaced): one system call, for the calls that do not write, such as a get under syncpoint.
  bool area_replaced() const;

  // Runs body() in one write transaction, after the fair writer lock and BEGIN IMMEDIATE. body
  // returns a reason: failures roll back, success and warnings commit. StoreError from anywhere
  // is returned as its reason. `after` runs under the same writer lock once the commit succeeded
  // (for the shared area). With `durable`, returns only once a WAL sync that began after the
  // commit completed (group commit: the sync runs outside the writer lock, shared by every commit
  // written before it); a failed sync gives 2102 after `after` ran, the commit being written.
  // With `offer` (the commit of a unit of work), a holder of the writer lock may do it in its own
  // transaction instead (SharedArea::Offer): then neither body nor after runs here, and the call
  // returns once that commit is synced as asked.
  // Offers queued behind this writer are done in its transaction once this store knows the
  // epoch of its connection (set_connection_epoch).
  template <typename F, typename A = void (*)()>
  MQLONG write(bool durable, F&& body, A&& after = [] {}, const SharedArea::Offer* offer = nullptr) noexcept;
  void set_connection_epoch(std::uint32_t epoch) { epoch_ = epoch; }

  // For a connection whose shared file was replaced, whose writer lock therefore guards nobody
  // else's writes: counts the backout of each message it held, as back_out_locks does, under
  // SQLite's own write lock. Moves none to a backout queue (their depths live in the new shared
  // file): the next backout does. Throws StoreError.
  void count_backouts_unshared(const std::vector<SharedArea::Lock>& locks);

  // Inside a write transaction: the id of a new row of queues, messages, conns or handles, never
  // given before in this queue manager (a plain rowid gives the id of the highest deleted row
  // again, and a lock, a pending put or a sweep that still names the old row would act on the
  // new). Taken from a block of the shared area, reserved in the database row a block at a time,
  // so that ids only grow, and grow in commit order.
  std::int64_t new_id();

 private:
  StoreAccess access_;  // first: the checks of the files below depend on it
  std::string dir_;
  FileDescriptor dirfd_;  // the queue-manager directory, for the files opened after the database
  Database db_;
  std::unique_ptr<SharedArea> area_;  // mapped once the file proved to be a queue manager's

  std::int64_t counted_depth(std::int64_t queue);  // its rows, as this transaction sees them
  bool writing_ = false;  // under the writer lock, in write()
  bool ids_checked_ = false;  // this transaction knows the shared area's id block to be current
  std::uint32_t epoch_ = 0;  // of the connection this store serves; 0: none (takes no offers)

  // The offers one transaction did: their tickets, their connections, the queue of each message
  // they made visible, how many it wrote (the others a dead holder had), whether one needs a sync.
  struct Taken {
    std::vector<std::uint64_t> tickets;
    std::vector<std::int64_t> conns;
    std::vector<std::int64_t> woken;
    std::size_t written = 0;
    bool durable = false;
  };
  Taken take_offers(std::uint64_t ticket);  // inside the transaction, before its commit

  void attach_area();
  void apply_changes();
  void replace_area();
  void begin();  // and, after a writer died, recovers what the shared area may hold wrong
  void prepare_commit();
  void finish(bool commit);
  void roll_back() noexcept;
};

// Sets the BackoutCount of each locked message to one more than its holder read (never lower
// than it is, so that doing it twice counts once), adds the queue to `woken`, and moves those that
// reached their queue's backout threshold, their dead-letter header saying `reason` (MQRC_BACKED_OUT,
// or MQRC_TRUNCATED_MSG_FAILED for a get that failed on the length); the caller releases the locks
// once the transaction committed. Inside a write transaction.
void back_out_locks(Store& store, const std::vector<SharedArea::Lock>& locks, std::vector<std::int64_t>& woken,
                    MQLONG reason);

// Removes a connection's records: its handles, its temporary dynamic queues with their messages,
// its row. Its unit of work must be settled first. Inside a write transaction.
void drop_connection(Database& db, std::int64_t conn);

// Deletes a message got under syncpoint and moves its queue's depth and traffic; false when it
// was gone already. Inside a write transaction.
bool delete_got(Database& db, std::int64_t message, std::int64_t queue);

// Deletes a queue and its messages. Inside a write transaction.
void drop_queue(Database& db, std::int64_t queue);

// Moves the depth of a queue by `delta` once the write transaction in progress commits.
void add_depth(Database& db, std::int64_t queue, std::int64_t delta);
// Has the depth of a queue counted again once the write transaction in progress commits.
void recount_depth(Database& db, std::int64_t queue);
// Tells the other connections, once the write transaction in progress commits, that a queue was
// defined, altered or deleted (SharedArea::definitions).
void definitions_changed(Database& db);

// Backs out the message locks and removes the records of every connection (but `keep`) whose
// process is gone, deciding which under the writer lock. Returns the queues that got messages
// back. `before_lock` runs once something was found to sweep, before the writer lock is taken
// (for tests of what may happen in between).
std::vector<std::int64_t> sweep(Store& store, std::int64_t keep, const std::function<void()>& before_lock = {});

template <typename F, typename A>
MQLONG Store::write(bool durable, F&& body, A&& after, const SharedArea::Offer* offer) noexcept {
  return translated([&] {
    std::uint64_t sync_to = 0;
    MQLONG rc = MQRC_NONE;
    {
      WriterLock lock(*area_, offer);
      if (lock.done()) {
        sync_to = lock.done_seq();  // a holder committed the offer
      } else {
        struct Writing {
          Store& s;
          explicit Writing(Store& store) : s(store) {
            s.writing_ = true;
            s.db_.pending() = {};
          }
          ~Writing() { s.writing_ = false; }
        } writing(*this);
        begin();
        Taken taken;
        try {
          // An offer taken by a holder that wrote it and died before it could tell is done; one
          // that no holder could see (the lock came at once) needs no look.
          const bool written = offer && lock.offered() && recorded_offer(db_, offer->conn) >= offer->unit;
          rc = written ? MQRC_NONE : body();
          if (completion_of(rc) != MQCC_FAILED) {
            prepare_commit();
            taken = take_offers(lock.ticket());
          }
        } catch (...) {
          finish(false);
          throw;
        }
        bool commit = completion_of(rc) != MQCC_FAILED;
        finish(commit);
        if (!commit) return rc;
        apply_changes();
        area_->count_commit(taken.written);
        const std::uint64_t seq = durable || taken.durable ? area_->commit_sequence() : 0;
        if (durable) sync_to = seq;
        for (std::int64_t conn : taken.conns) area_->release(conn);
        for (std::int64_t queue : taken.woken) area_->wake(queue);
        after();
        area_->offers_done(taken.tickets, taken.durable ? seq : 0);
      }
    }
    if (sync_to != 0) area_->sync_through(sync_to, [&] { db_.sync_wal(); });
    return rc;
  });
}

}  // namespace vxlink::mqi::sqlite
