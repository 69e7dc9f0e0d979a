// A thin RAII layer over SQLite: one Database per session, statements prepared once and reused,
// values only ever bound as parameters. Failures throw StoreError carrying the reason code that the
// SQLite result translates to; the session catches it at its boundary.
#pragma once

#include "mqi/core/log.hpp"

#include <mqi.h>

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vxlink::mqi::sqlite {

struct StoreError {
  MQLONG reason;
};

// SQLITE_FULL, I/O and open errors give 2102; a damaged or foreign file gives 2101; anything
// else (a busy store after the long timeout included) 2102 as well. Logs the SQLite message.
MQLONG reason_of(int sqlite_code, std::string_view context) noexcept;

// Runs body() and returns its reason; StoreError, bad_alloc and anything else become reasons, so
// nothing thrown inside the backend crosses its boundary.
template <typename F>
MQLONG translated(F&& body) noexcept {
  try {
    return body();
  } catch (const StoreError& e) {
    return e.reason;
  } catch (const std::bad_alloc&) {
    return MQRC_STORAGE_NOT_AVAILABLE;
  } catch (...) {
    return unexpected_error();
  }
}

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const std::byte> data);
  Statement& bind_null(int index);
  // Steps once: true when a row is there. Throws StoreError on failure.
  bool step();
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;
  std::span<const std::byte> blob(int column) const;
  void reset();

 private:
  sqlite3_stmt* stmt_;
};

// A statement in use: reset and its bindings cleared when the scope ends.
class Query {
 public:
  explicit Query(sqlite3_stmt* stmt) : s_(stmt) {}
  ~Query() { s_.reset(); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Statement* operator->() { return &s_; }
  Statement& operator*() { return s_; }

 private:
  Statement s_;
};

class Database {
 public:
  // Opens an existing file read-write (create: make it). Throws StoreError.
  Database(const std::string& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql);
  // SQL text known when the program is built: the statement cache keys statements by its
  // address, which names one text only while the text is a literal (a consteval constructor
  // refuses anything made at run time).
  struct Sql {
    consteval Sql(const char* literal) : text(literal) {}  // implicit: query("...") reads as SQL
    const char* text;
  };
  // The statement for this SQL text, prepared on first use.
  Query query(Sql sql);
  int changes() const;
  // False once a failed COMMIT (a full disk) rolled the transaction back by itself.
  bool in_transaction() const;
  void set_synchronous_full(bool full);
  // Syncs the WAL file through SQLite's own file object (so a wrapping VFS sees the sync).
  void sync_wal();

  // What the write transaction in progress changes beyond its rows, for the store to apply to the
  // shared area once it committed: depth moves by queue, queues whose depth must be counted
  // again, whether a queue was defined, altered or deleted, the queues deleted, the puts and gets
  // by queue, and the queues whose traffic counters the transaction wrote (at `traffic_time`).
  struct Pending {
    std::unordered_map<std::int64_t, std::int64_t> moves;
    std::vector<std::int64_t> forgotten;
    bool definitions = false;
    std::vector<std::int64_t> dropped;
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> traffic;
    std::vector<std::int64_t> traffic_written;
    std::int64_t traffic_time = 0;
  };
  Pending& pending() { return pending_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>> cache_;  // by Sql::text
  bool full_ = true;
  std::string path_;
  Pending pending_;
};

// A read transaction for one scope: its statements see one snapshot and, when another process
// committed meanwhile, refill the page cache once instead of once per statement.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db) : db_(db) { db_.query("BEGIN")->step(); }
  ~ReadTransaction() {
    try {
      db_.query("COMMIT")->step();
    } catch (const StoreError&) {
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
};

}  // namespace vxlink::mqi::sqlite
