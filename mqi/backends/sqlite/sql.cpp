/*
 * Runs SQL for the store and turns SQLite failures into StoreError with an MQ reason.
 * Database::query hands out a Query that borrows a statement from the cache; the caller binds,
 * steps and reads columns, and the end of the Query's scope resets the statement for its next use.
 * Parameters count from 1, columns from 0. Text and blob views point into SQLite's memory and end
 * with the next step or reset.
 */
#include "mqi/backends/sqlite/sql.hpp"

#include "mqi/core/log.hpp"

#include <sqlite3.h>

namespace vxlink::mqi::sqlite {

MQLONG reason_of(int code, std::string_view context) noexcept {
  log_line(context, sqlite3_errstr(code));
  // The low byte is the primary code, so extended codes fall in with their family:
  // SQLITE_CORRUPT_VTAB, 267, becomes 11, SQLITE_CORRUPT.
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA: return MQRC_OBJECT_DAMAGED;
    case SQLITE_NOMEM: return MQRC_STORAGE_NOT_AVAILABLE;
    default: return MQRC_RESOURCE_PROBLEM;
  }
}

namespace {
[[noreturn]] void fail(sqlite3* db, int code) {
  throw StoreError{reason_of(code, db ? sqlite3_errmsg(db) : "store")};
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // before step().
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_blob(int index, std::span<const std::byte> data) {
  // A zero-length blob must not be bound as NULL: the columns are NOT NULL.
  static const std::byte empty{};
  sqlite3_bind_blob(stmt_, index, data.empty() ? &empty : data.data(), static_cast<int>(data.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(sqlite3_db_handle(stmt_), rc);
}
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string_view Statement::text(int column) const {
  // Fetched before the byte count, since this call may convert the value to UTF-8 and change its
  // length. NULL reads as empty text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : "";
}
std::span<const std::byte> Statement::blob(int column) const {
  const auto* p = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  return {p, p ? static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)) : 0};
}
void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; without this the next user of the cached statement would
  // inherit them.
  sqlite3_clear_bindings(stmt_);
}

Database::Database(const std::string& path, bool create) : path_(path) {
  // NOMUTEX leaves out SQLite's own locking, so one Database must not be used by two threads at
  // once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    MQLONG reason = reason_of(rc, path);
    // A failed open can still leave a handle, and the destructor does not run for a constructor
    // that throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError{reason};
  }
  sqlite3_extended_result_codes(db_, 1);
  // Writers are serialised by the shared area's ticket lock; the busy timeout only covers the
  // making of a new shared file, and checkpoints by readers.
  sqlite3_busy_timeout(db_, 30000);
}

Database::~Database() {
  // The statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
  cache_.clear();
  if (db_) sqlite3_close(db_);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  sqlite3_free(error);
  if (rc != SQLITE_OK) fail(db_, rc);
}

// Two live Query objects for one literal share a single statement, so stepping or ending one
// disturbs the other.
Query Database::query(Sql sql) {
  auto it = cache_.find(sql.text);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.text, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    it = cache_.emplace(sql.text, std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>(stmt, sqlite3_finalize)).first;
  }
  return Query(it->second.get());
}

// Counts the rows of the latest finished INSERT, UPDATE or DELETE, so read it before running
// another.
int Database::changes() const { return sqlite3_changes(db_); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Database::sync_wal() {
  sqlite3_file* wal = nullptr;
  int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
  if (rc != SQLITE_OK) fail(db_, rc);
  if (wal == nullptr || wal->pMethods == nullptr) {
    log_line("no write-ahead log to sync", path_);
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
  rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
  // xSync was called directly and leaves no message on the connection, so the reason comes from rc
  // and not through fail().
  if (rc != SQLITE_OK) throw StoreError{reason_of(rc, "syncing " + path_ + "-wal")};
}

void Database::set_synchronous_full(bool full) {
  if (full == full_) return;
  exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  full_ = full;
}

}  // namespace vxlink::mqi::sqlite
