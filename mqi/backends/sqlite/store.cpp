#include "mqi/backends/sqlite/store.hpp"

#include "mqi/backends/sqlite/unit_of_work.hpp"

#include "mqi/backends/sqlite/attributes.hpp"
#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/traffic.hpp"
#include "mqi/core/log.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
namespace {

constexpr std::string_view kMagic = "vxlink-mqi";
// Ids reserved in the database row at a time (Store::new_id).
constexpr std::int64_t kIdBlock = 1 << 20;

// The schema, as the steps that take a store of format N to N + 1 (the first makes a store of
// format 1 from an empty database): a new store runs them all, an older one those it lacks, in
// one transaction, so that every store of one format holds the same tables. A step is never
// changed once released; a change of the schema is a new step at the end. Stores made before
// the steps were listed made traffic on open and attributes at their first write, hence the IF
// NOT EXISTS of the fifth. queues.curdepth is left from the first format, when the depths lived
// there: nothing reads or writes it (they live in the shared area), and no step drops it, which
// would rewrite the table of every older store for nothing.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE qmgr(id INTEGER PRIMARY KEY CHECK (id = 1), magic TEXT NOT NULL, format INTEGER NOT NULL,
                  name TEXT NOT NULL, running INTEGER NOT NULL, epoch INTEGER NOT NULL);
CREATE TABLE queues(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, type INTEGER NOT NULL,
                    maxdepth INTEGER NOT NULL, maxmsgl INTEGER NOT NULL, defpsist INTEGER NOT NULL,
                    defprty INTEGER NOT NULL, descr TEXT NOT NULL, owner INTEGER,
                    owner_handle INTEGER, curdepth INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages(id INTEGER PRIMARY KEY, queue INTEGER NOT NULL, priority INTEGER NOT NULL,
                      persistent INTEGER NOT NULL, msgid BLOB NOT NULL, correlid BLOB NOT NULL,
                      backout INTEGER NOT NULL, md BLOB NOT NULL, body BLOB NOT NULL);
CREATE INDEX messages_order ON messages(queue, priority DESC, id);
CREATE TABLE conns(id INTEGER PRIMARY KEY, pid INTEGER NOT NULL, started INTEGER NOT NULL,
                   boot TEXT NOT NULL, epoch INTEGER NOT NULL);
CREATE TABLE handles(id INTEGER PRIMARY KEY, conn INTEGER NOT NULL, queue INTEGER NOT NULL,
                     input INTEGER NOT NULL, output INTEGER NOT NULL);
CREATE INDEX handles_queue ON handles(queue);
CREATE INDEX handles_conn ON handles(conn);
)sql",
    // 1 -> 2: the inode of the shared file
    "ALTER TABLE qmgr ADD COLUMN area INTEGER NOT NULL DEFAULT 0;",
    // 2 -> 3: ids that only grow. They go on above every id in use; the highest ones given earlier
    // and deleted since may come once more, as they did before.
    "ALTER TABLE qmgr ADD COLUMN ids INTEGER NOT NULL DEFAULT 1;"
    "UPDATE qmgr SET ids = 1 + max((SELECT coalesce(max(id), 0) FROM queues),"
    " (SELECT coalesce(max(id), 0) FROM messages), (SELECT coalesce(max(id), 0) FROM conns),"
    " (SELECT coalesce(max(id), 0) FROM handles));",
    // 3 -> 4: the last unit of work of a connection that another one committed
    "ALTER TABLE conns ADD COLUMN offered INTEGER NOT NULL DEFAULT 0;",
    // 4 -> 5: traffic counters (traffic.hpp) and the attributes added since the first format
    // (attributes.hpp)
    "CREATE TABLE IF NOT EXISTS traffic(queue INTEGER PRIMARY KEY, puts INTEGER NOT NULL, "
    "gets INTEGER NOT NULL, last_put INTEGER NOT NULL, last_get INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS attributes(object TEXT NOT NULL, name TEXT NOT NULL, "
    "value TEXT NOT NULL, PRIMARY KEY (object, name));",
};
constexpr std::int64_t kFormat = std::size(kMigrations);

// Takes the database from format `from` to kFormat, inside the caller's transaction; the caller
// records the format.
void migrate(Database& db, std::int64_t from) {
  assert(from >= 0 && from <= kFormat);
  for (std::int64_t step = from; step < kFormat; ++step) db.exec(kMigrations[step]);
}

std::string qmgr_dir(std::string_view name) { return store_root() + "/" + std::string(name); }

}  // namespace

std::string store_root() {
  if (const char* dir = std::getenv("MQI_STORE_DIR"); dir && *dir) return dir;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::string(state) + "/mqi";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/state/mqi";
}

namespace {

constexpr const char* kFiles[] = {"qmgr.db", "qmgr.db-wal", "qmgr.db-shm", "qmgr.db-journal", "qmgr.sync"};

// A file or directory this user must not trust: 2035, with a log line naming it and why.
[[noreturn]] void refuse(const std::string& path, const char* why) {
  log_line("refused " + path, why);
  throw StoreError{MQRC_NOT_AUTHORIZED};
}

[[noreturn]] void unreadable(const std::string& path, int err) {
  if (err == EACCES || err == EPERM) refuse(path, std::strerror(err));
  log_line("cannot open " + path, std::strerror(err));
  throw StoreError{MQRC_RESOURCE_PROBLEM};
}

// A store root that other users may write lets them plant files and directories: refused unless
// only the configured group may write it, or it is sticky (then only the queue-manager directory,
// checked to be trusted, matters).
void check_root(const StoreAccess& access, const std::string& root) {
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0) return;  // nothing under it to trust
  if (S_ISLNK(st.st_mode)) refuse(root, "the store root is a symbolic link");
  if (!S_ISDIR(st.st_mode)) refuse(root, "the store root is not a directory");
  if (!access.safe_root(st)) refuse(root, "the store root may be written by other users");
}

// A directory or file of the queue manager that this user may not trust is refused.
void check_trusted(const StoreAccess& access, const struct stat& st, const std::string& path, const char* what) {
  if (std::string why = access.distrust(st, what); !why.empty()) refuse(path, why.c_str());
}

// The queue-manager directory opened (-1 when missing), refused when it is a link or not trusted.
int open_qmgr_dir(const StoreAccess& access, const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    if (errno == ELOOP || errno == ENOTDIR) refuse(dir, "not a directory (a symbolic link?)");
    unreadable(dir, errno);
  }
  FileDescriptor opened(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) unreadable(dir, errno);
  check_trusted(access, st, dir, "the queue-manager directory");
  opened.release();
  return fd;
}

// A file of the queue manager, looked at from its directory without following a link: refused
// when it is a link or not trusted. False when it is not there.
bool check_file(const StoreAccess& access, int dirfd, const std::string& dir, const char* name, struct stat& st) {
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    unreadable(dir + "/" + name, errno);
  }
  if (S_ISLNK(st.st_mode)) refuse(dir + "/" + name, "a symbolic link");
  check_trusted(access, st, dir + "/" + name, "the file");
  // A second name of the file (a hard link another user made to it, or a store file made a link
  // to one of theirs) would let what is written reach a place this check never saw.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) refuse(dir + "/" + name, "the file has more than one link");
  return true;
}

// The database path of queue manager `name` once its directory and files proved safe to open;
// `dirfd` holds the directory open for the files opened later.
std::string checked_db_path(const StoreAccess& access, std::string_view name, FileDescriptor& dirfd) {
  check_root(access, store_root());
  std::string dir = qmgr_dir(name);
  dirfd.reset(open_qmgr_dir(access, dir));
  if (!dirfd) throw StoreError{MQRC_Q_MGR_NOT_AVAILABLE};
  struct stat st {};
  if (!check_file(access, dirfd.get(), dir, "qmgr.db", st)) {
    log_line("no queue manager in " + dir);
    throw StoreError{MQRC_Q_MGR_NOT_AVAILABLE};
  }
  if (!S_ISREG(st.st_mode)) {
    log_line("not a queue-manager file", dir + "/qmgr.db");
    throw StoreError{MQRC_OBJECT_DAMAGED};
  }
  // SQLite opens these beside the database itself: none may lead elsewhere.
  for (const char* beside : {"qmgr.db-wal", "qmgr.db-shm", "qmgr.db-journal"})
    check_file(access, dirfd.get(), dir, beside, st);
  return dir + "/qmgr.db";
}

[[noreturn]] void foreign(const std::string& path) {
  log_line("not a queue-manager store", path);
  throw StoreError{MQRC_OBJECT_DAMAGED};
}

bool has_table(Database& db, const char* table) {
  Query q = db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  q->bind(1, std::string_view(table)).step();
  return q->integer(0) > 0;
}

// Sets the BackoutCount of the message under `lock` to one more than its holder read, never
// lower than it is: counted twice, it counts once. False when there was nothing to count: the
// holder never read it, or the message is gone.
bool count_backout(Database& db, const SharedArea::Lock& lock) {
  if (lock.backout < 0) return false;
  db.query("UPDATE messages SET backout = max(backout, ?2) WHERE id = ?1")
      ->bind(1, lock.message).bind(2, lock.backout + 1).step();
  return db.changes() > 0;
}

// Runs body() inside BEGIN IMMEDIATE on SQLite's own lock, for the steps that happen before the
// shared area (and its writer lock) can be used.
template <typename F>
void immediately(Database& db, F&& body) {
  db.query("BEGIN IMMEDIATE")->step();
  try {
    body();
    db.query("COMMIT")->step();
  } catch (...) {
    if (db.in_transaction()) {
      try { db.query("ROLLBACK")->step(); } catch (const StoreError&) {}
    }
    throw;
  }
}

// The hidden directory a create builds in: named after its maker, so that one left by a killed
// create is known to be stale once that process is gone.
std::string building_prefix(std::string_view name) {
  std::string prefix(".");
  prefix.append(name).append(".new-");
  return prefix;
}

void remove_stale_builds(const std::string& root, std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string prefix = building_prefix(name);
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    std::string file = entry.path().filename().string();
    long long pid = 0, start = 0;
    if (!file.starts_with(prefix) ||
        std::sscanf(file.c_str() + prefix.size(), "%lld-%lld", &pid, &start) != 2)
      continue;
    if (!alive(pid, start, boot_key())) fs::remove_all(entry.path(), ec);
  }
}

// The shared file of the directory open on `dirfd` opened, when it is the complete one of inode
// `inode`; else -1. A link in its place, or a file not trusted, is refused.
int open_area(const StoreAccess& access, int dirfd, const std::string& dir, std::int64_t inode) {
  int fd = ::openat(dirfd, "qmgr.sync", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    if (errno == ELOOP) refuse(dir + "/qmgr.sync", "a symbolic link");
    unreadable(dir + "/qmgr.sync", errno);
  }
  FileDescriptor opened(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) unreadable(dir + "/qmgr.sync", errno);
  check_trusted(access, st, dir + "/qmgr.sync", "the file");
  if (st.st_nlink > 1) refuse(dir + "/qmgr.sync", "the file has more than one link");
  if (static_cast<std::int64_t>(st.st_ino) != inode || !SharedArea::valid(fd)) return -1;
  opened.release();
  return fd;
}

[[noreturn]] void cannot_make(const std::string& path, int err) {
  log_line("cannot make " + path, std::strerror(err));
  throw StoreError{err == EACCES || err == EPERM ? MQRC_NOT_AUTHORIZED : MQRC_RESOURCE_PROBLEM};
}

// Makes the missing directories of `path`, each private to this user; the last one, the store
// root, with the mode and group of `access`.
void make_store_root(const StoreAccess& access, const std::string& path) {
  std::string at;
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t slash = path.find('/', from + 1);
    if (slash == std::string::npos) slash = path.size();
    at = path.substr(0, slash);
    if (!at.empty() && ::mkdir(at.c_str(), 0700) != 0) {
      if (errno != EEXIST) cannot_make(at, errno);
    } else if (slash == path.size() && access.shared()) {
      FileDescriptor made(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (int err = made ? access.apply(made.get(), true) : errno) cannot_make(at, err);
    }
    from = slash;
    if (slash == path.size()) break;
  }
}

// The tables the migrations make.
std::vector<std::string> schema_tables() {
  Database fresh(":memory:", true);
  migrate(fresh, 0);
  std::vector<std::string> tables;
  Query q = fresh.query("SELECT name FROM sqlite_master WHERE type = 'table'");
  while (q->step()) tables.emplace_back(q->text(0));
  return tables;
}

}  // namespace

Store::Store(std::string_view name)
    : access_(StoreAccess::configured()), dir_(qmgr_dir(name)), dirfd_(), db_(checked_db_path(access_, name, dirfd_), false) {
  db_.set_synchronous_full(false);
  const std::string path = dir_ + "/qmgr.db";
  // A SQLite file of another application has no such table: it is as foreign as a damaged one.
  // An I/O error while reading stays an I/O error.
  if (!has_table(db_, "qmgr")) foreign(path);
  std::int64_t format = 0;
  {
    Query q = db_.query("SELECT magic, format, name FROM qmgr WHERE id = 1");
    if (!q->step() || q->text(0) != kMagic) foreign(path);
    format = q->integer(1);
    if (format < 1 || format > kFormat) foreign(path);
    if (q->text(2) != name) {
      log_line("the store names another queue manager", q->text(2));
      throw StoreError{MQRC_Q_MGR_NAME_ERROR};
    }
  }
  if (format < kFormat) {
    // Read again under the lock: another process may have migrated it meanwhile.
    immediately(db_, [&] {
      std::int64_t now = kFormat;
      {
        Query q = db_.query("SELECT format FROM qmgr WHERE id = 1");
        if (q->step()) now = q->integer(0);
      }
      if (now >= kFormat) return;
      migrate(db_, now);
      db_.query("UPDATE qmgr SET format = ?1 WHERE id = 1")->bind(1, kFormat).step();
    });
  }
  attach_area();
}

void Store::attach_area() {
  for (int attempt = 0;; ++attempt) {
    const std::int64_t inode = read_qmgr().area;
    if (int fd = open_area(access_, dirfd_.get(), dir_, inode); fd >= 0) {
      try {
        area_ = std::make_unique<SharedArea>(fd, static_cast<ino_t>(inode));
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      return;
    }
    if (attempt > 0) {
      log_line("the shared file keeps changing", dir_ + "/qmgr.sync");
      throw StoreError{MQRC_RESOURCE_PROBLEM};
    }
    replace_area();
  }
}

// Makes a new shared file when the one there is missing, replaced by a file that is not the
// one the row names, or of an older layout. Under SQLite's own write lock, so that of processes
// racing here only the first makes one; the others find it made.
void Store::replace_area() {
  immediately(db_, [&] {
    QmgrRow row = read_qmgr();
    if (int fd = open_area(access_, dirfd_.get(), dir_, row.area); fd >= 0) {
      ::close(fd);
      return;
    }
    // Connections made with the old file still map it: the new inode in the row breaks them (2009)
    // at their next write, and the new file starts with no message locks.
    if (row.area != 0)
      log_line("the shared file was replaced or removed, connections made before are broken", dir_ + "/qmgr.sync");
    ino_t inode = SharedArea::make(access_, dirfd_.get(), dir_, row.epoch);
    db_.query("UPDATE qmgr SET area = ?1 WHERE id = 1")->bind(1, static_cast<std::int64_t>(inode)).step();
  });
}

void Store::create(std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const StoreAccess access = StoreAccess::configured();
  const std::string root = store_root();
  make_store_root(access, root);
  check_root(access, root);
  const std::string dir = qmgr_dir(name);
  struct stat st {};
  if (lstat(dir.c_str(), &st) == 0) {
    // What stands under the name but is not this user's to trust was planted: said as such.
    if (S_ISLNK(st.st_mode)) refuse(dir, "a symbolic link stands where the queue manager would be made");
    check_trusted(access, st, dir, "the queue-manager directory in the way");
    throw StoreError{MQRCCF_OBJECT_ALREADY_EXISTS};
  }
  remove_stale_builds(root, name);
  const ProcessId me = this_process();
  static std::atomic<int> serial{0};
  const std::string temp = root + "/" + building_prefix(name) + std::to_string(me.pid) + "-" +
                           std::to_string(me.start_time) + "-" + std::to_string(serial++);
  if (::mkdir(temp.c_str(), 0700) != 0) {
    log_line("cannot make " + temp, std::strerror(errno));
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
  try {
    {
      FileDescriptor tempfd(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (int err = tempfd ? access.apply(tempfd.get(), true) : errno) cannot_make(temp, err);
      // Made here first, with its mode: SQLite gives its WAL and shared-memory files the same
      // mode, and the set-group-id directory of a shared store gives them the group.
      FileDescriptor made(::openat(tempfd.get(), "qmgr.db", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (int err = made ? access.apply(made.get(), false) : errno) cannot_make(temp + "/qmgr.db", err);
      Database db(temp + "/qmgr.db", true);
      db.exec("PRAGMA journal_mode=WAL");
      ino_t area = SharedArea::make(access, tempfd.get(), temp, 1);
      immediately(db, [&] {
        migrate(db, 0);
        Query q = db.query(
            "INSERT INTO qmgr(id, magic, format, name, running, epoch, area, ids) VALUES (1, ?1, ?2, ?3, 1, 1, ?4, 2)");
        q->bind(1, kMagic).bind(2, kFormat).bind(3, name).bind(4, static_cast<std::int64_t>(area)).step();
        QueueDef model;
        model.name = kModelQueue;
        model.type = MQQT_MODEL;
        model.description = "temporary dynamic queues";
        insert_queue(db, 1, model);
      });
    }
    // renameat2 with RENAME_NOREPLACE would refuse an existing name; rename refuses a directory
    // that is not empty, and the name was free a moment ago.
    if (::rename(temp.c_str(), dir.c_str()) != 0) {
      int err = errno;
      if (err == EEXIST || err == ENOTEMPTY) throw StoreError{MQRCCF_OBJECT_ALREADY_EXISTS};
      log_line("cannot rename " + temp, std::strerror(err));
      throw StoreError{MQRC_RESOURCE_PROBLEM};
    }
    if (int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); rootfd >= 0) {
      fsync(rootfd);
      ::close(rootfd);
    }
  } catch (...) {
    fs::remove_all(temp, ec);
    throw;
  }
}

bool Store::half_made(std::string_view name) {
  namespace fs = std::filesystem;
  const std::string dir = qmgr_dir(name);
  std::error_code ec;
  // Only a directory and files this user trusts: anything else is refused by the store itself.
  const StoreAccess access = StoreAccess::configured();
  auto ours = [&](const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && access.distrust(st, "").empty() &&
           (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
  };
  if (!fs::is_directory(fs::symlink_status(dir, ec)) || !ours(dir)) return false;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string file = entry.path().filename().string();
    if (std::find(std::begin(kFiles), std::end(kFiles), file) == std::end(kFiles)) return false;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec) || !ours(entry.path())) return false;
  }
  if (ec) return false;
  const std::string path = dir + "/qmgr.db";
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || st.st_size == 0) return true;
  try {
    const std::vector<std::string> ours_tables = schema_tables();
    Database db(path, false);
    {
      Query tables = db.query("SELECT name FROM sqlite_master WHERE type = 'table'");
      while (tables->step())
        if (std::find(ours_tables.begin(), ours_tables.end(), tables->text(0)) == ours_tables.end()) return false;
    }
    if (!has_table(db, "qmgr")) return true;
    Query rows = db.query("SELECT count(*) FROM qmgr");
    rows->step();
    return rows->integer(0) == 0;
  } catch (const StoreError&) {
    return false;
  }
}

QmgrRow Store::read_qmgr() {
  Query q = db_.query("SELECT running, epoch, area FROM qmgr WHERE id = 1");
  if (!q->step()) throw StoreError{MQRC_OBJECT_DAMAGED};
  return {q->integer(0) != 0, static_cast<std::uint32_t>(q->integer(1)), q->integer(2)};
}

MQLONG Store::current(std::uint32_t epoch) {
  QmgrRow row = read_qmgr();
  bool same = row.running && row.epoch == epoch && row.area == static_cast<std::int64_t>(area_->inode());
  return same ? MQRC_NONE : MQRC_CONNECTION_BROKEN;
}

bool Store::area_replaced() const {
  struct stat st {};
  if (fstatat(dirfd_.get(), "qmgr.sync", &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return st.st_ino != area_->inode();
}

std::int64_t Store::new_id() {
  assert(writing_ && "under the writer lock, in a write transaction");
  SharedArea::IdBlock block = area_->id_block();
  if (!ids_checked_) {
    // The block is this queue manager's while the row names its end: a shared file made again,
    // a reservation rolled back, or a reboot (the file may have lost its last writes) ends it.
    Query q = db_.query("SELECT ids FROM qmgr WHERE id = 1");
    if (!q->step()) throw StoreError{MQRC_OBJECT_DAMAGED};
    const std::int64_t reserved = q->integer(0);
    if (block.limit != reserved || block.boot != boot_key()) block = {reserved, reserved, boot_key()};
    ids_checked_ = true;
  }
  if (block.next >= block.limit) {
    // Reserved in this transaction: a rollback leaves the row as it was, which then no longer
    // names the block.
    block.limit = block.next + kIdBlock;
    db_.query("UPDATE qmgr SET ids = ?1 WHERE id = 1")->bind(1, block.limit).step();
    area_->set_id_block(block);
  }
  area_->take_id(block.next + 1);
  return block.next;
}

void Store::count_backouts_unshared(const std::vector<SharedArea::Lock>& locks) {
  immediately(db_, [&] {
    for (const SharedArea::Lock& lock : locks) count_backout(db_, lock);
  });
}

void Store::begin() {
  ids_checked_ = false;
  db_.query("BEGIN IMMEDIATE")->step();
  area_->recover_if_a_writer_died([this] { forget_deleted_queues(db_, *area_); });
}

void Store::prepare_commit() { prepare_traffic(db_, *area_); }

Store::Taken Store::take_offers(std::uint64_t ticket) {
  Taken taken;
  if (epoch_ == 0) return taken;
  const std::vector<SharedArea::QueuedOffer> offers = area_->offers_behind(ticket);
  if (offers.empty() || current(epoch_) != MQRC_NONE) return taken;
  for (const SharedArea::QueuedOffer& offer : offers) {
    if (offer.epoch != epoch_) continue;  // made before a stop or start: its maker finds it broken
    // Each unit on its own: one that fails is undone to here, and its maker writes it itself and
    // meets its own failure; the others still go in.
    const Database::Pending before = db_.pending();
    std::vector<std::int64_t> woken;
    db_.query("SAVEPOINT offer")->step();
    try {
      const OfferRecord record = record_offer(db_, offer.conn, offer.epoch, offer.unit);
      if (record != OfferRecord::not_theirs) {
        // Written by a holder that died before telling: only to be told, once this commit (and
        // its sync) covers that one.
        if (record == OfferRecord::write) {
          // A unit that would pass a MAXDEPTH is undone below like a failed one.
          if (write_unit(*this, decode_offer(offer.work), woken) != MQRC_NONE) throw StoreError{MQRC_BACKED_OUT};
          ++taken.written;
        }
        db_.query("RELEASE offer")->step();
        taken.tickets.push_back(offer.ticket);
        taken.conns.push_back(offer.conn);
        taken.woken.insert(taken.woken.end(), woken.begin(), woken.end());
        taken.durable |= offer.durable;
        continue;
      }
    } catch (const StoreError&) {
    }
    db_.query("ROLLBACK TO offer")->step();
    db_.query("RELEASE offer")->step();
    db_.pending() = before;
    ids_checked_ = false;  // an id block reserved in the unit was undone with it
  }
  if (!taken.tickets.empty()) prepare_traffic(db_, *area_);
  return taken;
}

bool delete_got(Database& db, std::int64_t message, std::int64_t queue) {
  db.query("DELETE FROM messages WHERE id = ?1")->bind(1, message).step();
  if (db.changes() == 0) return false;
  add_depth(db, queue, -1);
  note_get(db, queue);
  return true;
}

void Store::finish(bool commit) {
  if (commit) {
    try {
      db_.query("COMMIT")->step();
      return;
    } catch (const StoreError&) {
      roll_back();
      throw;
    }
  }
  roll_back();
}

// The failure that ended the transaction has its line already: a transaction that SQLite rolled
// back itself (a COMMIT that failed on a full disk) is not rolled back again, which would fail
// with a second line.
void Store::roll_back() noexcept {
  if (!db_.in_transaction()) return;
  try { db_.query("ROLLBACK")->step(); } catch (const StoreError&) {}
}

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void add_depth(Database& db, std::int64_t queue, std::int64_t delta) {
  db.pending().moves[queue] += delta;
}

namespace {

// Whether this transaction will count the queue's depth again (it cleared or dropped it): the
// shared area's depth of it no longer holds.
bool recounted(const Database::Pending& pending, std::int64_t queue) {
  return std::find(pending.forgotten.begin(), pending.forgotten.end(), queue) != pending.forgotten.end();
}

}  // namespace

std::int64_t Store::counted_depth(std::int64_t queue) {
  Query q = db_.query("SELECT count(*) FROM messages WHERE queue = ?1");
  q->bind(1, queue).step();
  return q->integer(0);
}

std::int64_t Store::depth_written(std::int64_t queue) {
  const Database::Pending& pending = db_.pending();
  if (!recounted(pending, queue))
    if (std::optional<std::int64_t> known = area_->depth(queue)) {
      const auto moved = pending.moves.find(queue);
      return *known + (moved == pending.moves.end() ? 0 : moved->second);
    }
  return counted_depth(queue);  // the count sees this transaction's own rows
}

std::int64_t Store::depth(std::int64_t queue) {
  if (std::optional<std::int64_t> known = area_->depth(queue)) return *known;
  const std::int64_t counted = counted_depth(queue);
  // Kept only while it is the committed depth: before this transaction moved the queue.
  const Database::Pending& pending = db_.pending();
  if (writing_ && !pending.moves.count(queue) && !recounted(pending, queue)) area_->set_depth(queue, counted);
  return counted;
}

// Under the writer lock, right after the commit. A depth not known yet is counted from what the
// commit left, which already holds the move.
void Store::apply_changes() {
  Database::Pending changes = std::move(db_.pending());
  db_.pending() = {};
  if (changes.definitions) area_->bump_definitions();
  for (std::int64_t queue : changes.forgotten) area_->forget_depth(queue);
  for (auto [queue, delta] : changes.moves)
    if (delta != 0 && !area_->add_depth(queue, delta)) depth(queue);
  apply_traffic(*area_, changes);
  for (std::int64_t queue : changes.dropped) area_->forget_queue(queue);
}

void recount_depth(Database& db, std::int64_t queue) {
  db.pending().forgotten.push_back(queue);
  db.pending().moves.erase(queue);
}

void definitions_changed(Database& db) { db.pending().definitions = true; }

void drop_queue(Database& db, std::int64_t queue) {
  recount_depth(db, queue);
  db.pending().traffic.erase(queue);
  db.pending().dropped.push_back(queue);
  definitions_changed(db);
  db.query("DELETE FROM messages WHERE queue = ?1")->bind(1, queue).step();
  db.query("DELETE FROM handles WHERE queue = ?1")->bind(1, queue).step();
  db.query("DELETE FROM attributes WHERE object = (SELECT name FROM queues WHERE id = ?1)")->bind(1, queue).step();
  db.query("DELETE FROM queues WHERE id = ?1")->bind(1, queue).step();
  db.query("DELETE FROM traffic WHERE queue = ?1")->bind(1, queue).step();
}

void drop_connection(Database& db, std::int64_t conn) {
  std::vector<std::int64_t> temporary;
  {
    Query q = db.query("SELECT id FROM queues WHERE owner = ?1");
    q->bind(1, conn);
    while (q->step()) temporary.push_back(q->integer(0));
  }
  for (std::int64_t queue : temporary) drop_queue(db, queue);
  db.query("DELETE FROM handles WHERE conn = ?1")->bind(1, conn).step();
  db.query("DELETE FROM conns WHERE id = ?1")->bind(1, conn).step();
}

void back_out_locks(Store& store, const std::vector<SharedArea::Lock>& locks, std::vector<std::int64_t>& woken,
                    MQLONG reason) {
  for (const SharedArea::Lock& lock : locks) {
    woken.push_back(lock.queue);
    if (count_backout(store.db(), lock)) route_backed_out(store, lock.message, lock.queue, woken, reason);
  }
}

namespace {

// The message locks (but those of `keep`) whose holder's process is gone.
std::vector<SharedArea::Lock> gone_locks(SharedArea& area, std::int64_t keep) {
  std::vector<SharedArea::Lock> gone = area.locks();
  std::erase_if(gone, [&](const SharedArea::Lock& l) { return l.conn == keep || alive(l.pid, l.start_time, l.boot); });
  return gone;
}

// The connections (but `keep`) whose process is gone.
std::vector<std::int64_t> gone_connections(Database& db, std::int64_t keep) {
  std::vector<std::int64_t> gone;
  Query q = db.query("SELECT id, pid, started, boot FROM conns");
  while (q->step()) {
    const std::int64_t id = q->integer(0);
    if (id != keep && !alive(ProcessId{static_cast<pid_t>(q->integer(1)), q->integer(2), std::string(q->text(3))}))
      gone.push_back(id);
  }
  return gone;
}

}  // namespace

std::vector<std::int64_t> sweep(Store& store, std::int64_t keep, const std::function<void()>& before_lock) {
  // A look without the writer lock spares it when nobody died, which is nearly always; it decides
  // nothing, since what it reads may change before the lock is taken.
  if (gone_locks(store.area(), keep).empty() && gone_connections(store.db(), keep).empty()) return {};
  if (before_lock) before_lock();
  // Under the writer lock: who is gone is read, checked against its process, and swept in one
  // transaction. The locks go only once it committed: a sweeper killed before that leaves them
  // to the next one, and counting a backout twice sets the same count.
  std::vector<std::int64_t> woken, gone;
  std::vector<SharedArea::Lock> orphans;
  MQLONG rc = store.write(false, [&] {
    woken.clear();
    gone = gone_connections(store.db(), keep);
    orphans = gone_locks(store.area(), keep);
    back_out_locks(store, orphans, woken, MQRC_BACKED_OUT);
    for (std::int64_t id : gone) drop_connection(store.db(), id);
    return MQRC_NONE;
  }, [&] {
    for (const SharedArea::Lock& l : orphans) store.area().release_message(l.message);
    for (std::int64_t id : gone) {
      store.area().release(id);
      store.area().leave(id);
    }
  });
  if (rc != MQRC_NONE) throw StoreError{rc};
  for (std::int64_t queue : woken) store.area().wake(queue);
  return woken;
}

}  // namespace vxlink::mqi::sqlite
