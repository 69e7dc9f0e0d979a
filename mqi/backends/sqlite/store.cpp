#include "backends/sqlite/store.hpp"

#include "backends/sqlite/attributes.hpp"
#include "backends/sqlite/process.hpp"
#include "backends/sqlite/traffic.hpp"
#include "core/log.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace vxlink::mqi::sqlite {
namespace {

constexpr std::string_view kMagic = "vxlink-mqi";
constexpr std::int64_t kFormat = 1;

constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
BEGIN;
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
COMMIT;
)sql";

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
std::string checked_db_path(std::string_view name) {
  std::string dir = qmgr_dir(name);
  struct stat st {};
  if (stat((dir + "/qmgr.db").c_str(), &st) != 0) {
    if (stat(dir.c_str(), &st) == 0) log_line("no queue manager in " + dir);
    throw StoreError{MQRC_Q_MGR_NOT_AVAILABLE};
  }
  if (!S_ISREG(st.st_mode)) {
    log_line("not a queue-manager file", dir + "/qmgr.db");
    throw StoreError{MQRC_OBJECT_DAMAGED};
  }
  return dir + "/qmgr.db";
}
}  // namespace

Store::Store(std::string_view name)
    : dir_(qmgr_dir(name)), db_(checked_db_path(name), false) {
  db_.set_synchronous_full(false);
  std::string stored;
  try {
    Query q = db_.query("SELECT magic, format, name FROM qmgr WHERE id = 1");
    if (!q->step() || q->text(0) != kMagic || q->integer(1) != kFormat)
      throw StoreError{MQRC_OBJECT_DAMAGED};
    stored = q->text(2);
  } catch (const StoreError& e) {
    // A SQLite file of another application has no such table: it is as foreign as a damaged one.
    if (e.reason != MQRC_OBJECT_DAMAGED) {
      log_line("not a queue-manager store", dir_ + "/qmgr.db");
      throw StoreError{e.reason == MQRC_STORAGE_NOT_AVAILABLE ? e.reason : MQRC_OBJECT_DAMAGED};
    }
    log_line("not a queue-manager store", dir_ + "/qmgr.db");
    throw;
  }
  if (stored != name) {
    log_line("the store names another queue manager", stored);
    throw StoreError{MQRC_Q_MGR_NAME_ERROR};
  }
  area_ = std::make_unique<SharedArea>(dir_ + "/qmgr.sync");
  ensure_traffic_table(db_);
}

void Store::create(std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(store_root(), ec);
  std::string dir = qmgr_dir(name);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST) throw StoreError{MQRCCF_OBJECT_ALREADY_EXISTS};
    log_line("cannot make " + dir, std::strerror(errno));
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
  try {
    Database db(dir + "/qmgr.db", true);
    db.exec(kSchema);
    ensure_traffic_table(db);
    Query q = db.query("INSERT INTO qmgr(id, magic, format, name, running, epoch) VALUES (1, ?1, ?2, ?3, 1, 1)");
    q->bind(1, kMagic).bind(2, kFormat).bind(3, name).step();
    Query m = db.query(
        "INSERT INTO queues(name, type, maxdepth, maxmsgl, defpsist, defprty, descr) "
        "VALUES ('SYSTEM.DEFAULT.MODEL.QUEUE', ?1, 5000, 4194304, 0, 0, 'temporary dynamic queues')");
    m->bind(1, MQQT_MODEL).step();
    SharedArea area(dir + "/qmgr.sync");
    area.set_epoch(1);
  } catch (...) {
    std::filesystem::remove_all(dir, ec);
    throw;
  }
}

QmgrRow Store::read_qmgr() {
  Query q = db_.query("SELECT running, epoch FROM qmgr WHERE id = 1");
  if (!q->step()) throw StoreError{MQRC_OBJECT_DAMAGED};
  return {q->integer(0) != 0, static_cast<std::uint32_t>(q->integer(1))};
}

void Store::begin(bool durable) {
  db_.set_synchronous_full(durable);
  db_.query("BEGIN IMMEDIATE")->step();
}

void Store::finish(bool commit) {
  if (commit) {
    try {
      db_.query("COMMIT")->step();
      return;
    } catch (const StoreError&) {
      try { db_.query("ROLLBACK")->step(); } catch (const StoreError&) {}
      throw;
    }
  }
  try { db_.query("ROLLBACK")->step(); } catch (const StoreError&) {}
}

void drop_queue(Database& db, std::int64_t queue) {
  db.query("DELETE FROM messages WHERE queue = ?1")->bind(1, queue).step();
  db.query("DELETE FROM handles WHERE queue = ?1")->bind(1, queue).step();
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

void back_out_locks(Database& db, const std::vector<SharedArea::Lock>& locks,
                    std::vector<std::int64_t>& woken) {
  for (const SharedArea::Lock& lock : locks) {
    db.query("UPDATE messages SET backout = backout + 1 WHERE id = ?1")->bind(1, lock.message).step();
    woken.push_back(lock.queue);
    route_backed_out(db, lock.message, lock.queue, woken);
  }
}

std::vector<std::int64_t> sweep(Store& store, std::int64_t keep) {
  std::vector<std::int64_t> dead;
  {
    Query q = store.db().query("SELECT id, pid, started, boot FROM conns");
    while (q->step()) {
      std::int64_t id = q->integer(0);
      ProcessId owner{static_cast<pid_t>(q->integer(1)), q->integer(2), std::string(q->text(3))};
      if (id != keep && !alive(owner)) dead.push_back(id);
    }
  }
  auto lock_dead = [&](const SharedArea::Lock& l) {
    return l.conn != keep &&
           (l.boot != boot_key() || !alive(ProcessId{static_cast<pid_t>(l.pid), l.start_time, this_process().boot}));
  };
  bool any_lock = false;
  for (const SharedArea::Lock& l : store.area().locks()) any_lock |= lock_dead(l);
  std::vector<std::int64_t> woken;
  if (dead.empty() && !any_lock) return woken;
  MQLONG rc = store.write(false, [&] {
    woken.clear();
    std::vector<SharedArea::Lock> orphans;
    for (const SharedArea::Lock& l : store.area().locks())
      if (lock_dead(l)) orphans.push_back(l);
    back_out_locks(store.db(), orphans, woken);
    for (const SharedArea::Lock& l : orphans) store.area().release_message(l.message);
    for (std::int64_t id : dead) {
      drop_connection(store.db(), id);
      store.area().release(id);
    }
    return MQRC_NONE;
  });
  if (rc != MQRC_NONE) throw StoreError{rc};
  for (std::int64_t queue : woken) store.area().wake(queue);
  return woken;
}

}  // namespace vxlink::mqi::sqlite
