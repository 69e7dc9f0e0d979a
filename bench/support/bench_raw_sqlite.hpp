// The raw SQLite baseline of the embedded queue manager's benchmarks: a table of messages with the
// journal mode and the index a queue needs, and the statements a producer and a consumer run.
#pragma once

#include <sqlite3.h>

#include <string>

namespace vxlink::bench {

// The database at `path`, made when missing, with synchronous=FULL or NORMAL; a busy database is
// waited for up to 30 s. Every call returns what SQLite returned or found.
class RawQueueDb {
 public:
  RawQueueDb(const std::string& path, bool full) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS m(id INTEGER PRIMARY KEY, priority INTEGER, body BLOB);"
                      "CREATE INDEX IF NOT EXISTS m_order ON m(priority DESC, id)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO m(priority, body) VALUES (0, ?1)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT id, body FROM m ORDER BY priority DESC, id LIMIT 1", -1, &select_, nullptr);
    sqlite3_prepare_v2(db_, "DELETE FROM m WHERE id = ?1", -1, &delete_, nullptr);
  }
  ~RawQueueDb() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_finalize(delete_);
    sqlite3_close(db_);
  }
  RawQueueDb(const RawQueueDb&) = delete;
  RawQueueDb& operator=(const RawQueueDb&) = delete;

  // Inserts one message in a transaction of its own: SQLITE_DONE when it was committed.
  int insert(const void* data, int n) {
    sqlite3_bind_blob(insert_, 1, data, n, SQLITE_STATIC);
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc;
  }
  // Selects the first message by priority and deletes it, in one transaction; false when none.
  bool take() {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const bool found = sqlite3_step(select_) == SQLITE_ROW;
    const sqlite3_int64 id = found ? sqlite3_column_int64(select_, 0) : 0;
    sqlite3_reset(select_);
    if (found) {
      sqlite3_bind_int64(delete_, 1, id);
      sqlite3_step(delete_);
      sqlite3_reset(delete_);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return found;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

}  // namespace vxlink::bench
