// One open queue manager of the embedded backend: its directory, its SQLite database and its
// shared area. The database file "qmgr.db" (WAL mode) holds:
//   qmgr      one row: magic, format, name, running flag, epoch (bumped by every stop and start)
//   queues    definitions and the current depth of every queue; temporary dynamic queues carry
//             the connection and the handle that made them
//   messages  one row per committed message: queue, priority, ids, BackoutCount, the descriptor
//             as put, the body. A put under syncpoint stays in its session until the commit; a get
//             under syncpoint locks its row in the shared area (shared_area.hpp).
//   conns     live connections: process id, start time, boot id, epoch
//   handles   open handles: connection, queue, input mode, output
#pragma once

#include "backends/sqlite/shared_area.hpp"
#include "backends/sqlite/sql.hpp"
#include "core/reasons.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::sqlite {

// The store root: MQI_STORE_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/mqi.
std::string store_root();

struct QmgrRow {
  bool running = false;
  std::uint32_t epoch = 0;
};

class Store {
 public:
  // Opens the queue manager `name` under the store root. Throws StoreError: 2059 when there is
  // none, 2101 when the directory holds a file that is not a queue manager's, 2058 when the file
  // names another queue manager, 2102 for I/O errors.
  explicit Store(std::string_view name);
  // Makes a new queue manager (4001 when the directory exists), running, with the model queue.
  static void create(std::string_view name);

  const std::string& dir() const { return dir_; }
  Database& db() { return db_; }
  SharedArea& area() { return *area_; }

  QmgrRow read_qmgr();

  // Runs body() in one write transaction, after the fair writer lock and BEGIN IMMEDIATE; with
  // `durable` the commit is synced to disk. body returns a reason: failures roll back, success
  // and warnings commit. StoreError from anywhere is returned as its reason.
  // `after` runs under the same writer lock once the commit succeeded (for the shared area).
  template <typename F, typename A = void (*)()>
  MQLONG write(bool durable, F&& body, A&& after = [] {}) noexcept;

 private:
  std::string dir_;
  Database db_;
  std::unique_ptr<SharedArea> area_;  // mapped once the file proved to be a queue manager's

  void begin(bool durable);
  void finish(bool commit);
};

// Adds 1 to the BackoutCount of each locked message and the queue to `woken`, and moves those
// that reached their queue's backout threshold; the caller releases the locks. Inside a write
// transaction.
void back_out_locks(Database& db, const std::vector<SharedArea::Lock>& locks,
                    std::vector<std::int64_t>& woken);

// Removes a connection's records: its handles, its temporary dynamic queues with their messages,
// its row. Its unit of work must be settled first. Inside a write transaction.
void drop_connection(Database& db, std::int64_t conn);

// Deletes a queue and its messages. Inside a write transaction.
void drop_queue(Database& db, std::int64_t queue);

// Backs out the message locks and removes the records of every connection (but `keep`) whose
// process is gone. Returns the queues that got messages back.
std::vector<std::int64_t> sweep(Store& store, std::int64_t keep);

template <typename F, typename A>
MQLONG Store::write(bool durable, F&& body, A&& after) noexcept {
  return translated([&] {
    WriterLock lock(*area_);
    begin(durable);
    MQLONG rc = MQRC_NONE;
    try {
      rc = body();
    } catch (...) {
      finish(false);
      throw;
    }
    bool commit = completion_of(rc) != MQCC_FAILED;
    finish(commit);
    if (commit) after();
    return rc;
  });
}

}  // namespace vxlink::mqi::sqlite
