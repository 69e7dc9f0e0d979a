// What the embedded queue manager does when processes die: identities never given twice, the
// decision of who is dead taken under the writer lock, one backout counted for each message a
// dead process held however the deaths fall, order kept past the locks of the dead, and no
// message for a waiting get whose shared file was replaced.
#include "tests/mqi/store_fixture.hpp"

#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <set>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>

namespace {

using storetest::StoreFaults;
using vxlink::testing::Background;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The highest id of a table of the store, read with SQLite itself (0 when empty).
std::int64_t highest_id(const std::string& db_path, const std::string& table) {
  sqlite3* db = nullptr;
  std::int64_t id = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    const std::string sql = "SELECT coalesce(max(id), 0) FROM " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
      id = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return id;
}

// Each row makes a record of one kind and removes it: the next one made, the highest row gone,
// must not get its id back (a lock, a pending put or a sweep may still name the old one).
TEST_F(StoreFaults, IdsAreNeverGivenTwice) {
  MQLONG cc, rc;
  MQHCONN h = connect();
  MQHOBJ out = open(h, MQOO_OUTPUT);
  MQHOBJ in = open(h, MQOO_INPUT_SHARED);
  std::unique_ptr<vxlink::mqi::Session> session;
  MQHOBJ made = MQHO_UNUSABLE_HOBJ;
  auto open_temporary = [&] {
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
    std::strcpy(od.DynamicQName, "AMQ.*");
    MQOPEN(h, &od, MQOO_INPUT_EXCLUSIVE, &made, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
  };
  auto close_made = [&] { MQCLOSE(h, &made, MQCO_NONE, &cc, &rc); };
  struct Row {
    const char* table;
    std::function<void()> make, remove;
  } rows[] = {
      {"messages", [&] { EXPECT_EQ(put(h, out, "M"), MQRC_NONE); },
       [&] {
         std::string body;
         EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NONE);
       }},
      {"conns", [&] { ASSERT_EQ(backend_->connect(qm_, session), MQRC_NONE); }, [&] { session->disconnect(); }},
      {"handles", [&] { made = open(h, MQOO_OUTPUT); }, close_made},
      {"queues", open_temporary, close_made},
  };
  const std::string db = dir() + "/qmgr.db";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    row.make();
    const std::int64_t first = highest_id(db, row.table);
    row.remove();
    row.make();
    EXPECT_GT(highest_id(db, row.table), first) << "the id of the row just deleted was given again";
    row.remove();
  }
  MQDISC(&h, &cc, &rc);
}

// Runs `sql` on the store's database with SQLite itself; false when it failed.
bool run_sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A store made by an earlier version (ids from SQLite's rowids, format 2) keeps its messages and
// their order when opened, and gives ids above all of them from then on.
TEST_F(StoreFaults, StoreOfTheEarlierFormatKeepsItsMessagesAndIdsGrowFromThen) {
  put_one("A");
  put_one("B");
  put_one("C");
  const std::string db = dir() + "/qmgr.db";
  const std::string older =
      "ALTER TABLE qmgr DROP COLUMN ids; ALTER TABLE conns DROP COLUMN offered; UPDATE qmgr SET format = 2;";
  ASSERT_TRUE(run_sql(db, older));
  {
    // The earlier version gave the highest deleted id again: C's is free once C is gone.
    MQHCONN h = connect();
    std::string body;
    MQHOBJ in = open(h, MQOO_INPUT_SHARED);
    EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(body, "A");
    const std::int64_t highest = highest_id(db, "messages");
    EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(body, "B");
    EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(put(h, open(h, MQOO_OUTPUT), "D"), MQRC_NONE);
    EXPECT_GT(highest_id(db, "messages"), highest);
    MQLONG cc, rc;
    MQDISC(&h, &cc, &rc);
  }
  EXPECT_EQ(drain(), (std::vector<std::string>{"D"}));
}

// The first column of each row `sql` gives, read with SQLite itself.
std::vector<std::string> rows_of(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK)
      while (sqlite3_step(q) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return rows;
}

// A store of format 4 as the versions before the numbered migrations left it (the traffic table
// made at its first open, the attributes table at the first DEFINE that wrote a threshold) opens
// with the very schema of a new store, and keeps what those tables held.
TEST_F(StoreFaults, StoreOfFormatFourGetsTheSchemaOfANewOne) {
  const std::string db = dir() + "/qmgr.db";
  const std::string schema_sql =
      "SELECT m.name || '(' || group_concat(p.name, ',') || ')' FROM sqlite_master m, pragma_table_info(m.name) p "
      "WHERE m.type = 'table' GROUP BY m.name ORDER BY m.name";
  const std::vector<std::string> fresh = rows_of(db, schema_sql);
  ASSERT_FALSE(fresh.empty());
  const std::string format_sql = "SELECT format FROM qmgr";
  const std::string format = rows_of(db, format_sql).at(0);
  struct Row {
    const char* name;
    const char* older;   // what makes the store as a format-4 version left it
    bool kept_threshold;  // the queue's BOTHRESH survives
  } rows[] = {
      {"never defined a threshold", "DROP TABLE traffic; DROP TABLE attributes;", false},
      {"defined one", "DROP TABLE traffic;", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<vxlink::mqi::Session> s;
    ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    vxlink::mqi::QueueDef def;
    def.name = "Q1";
    def.backout_threshold = 3;
    ASSERT_EQ(s->define(def, true, false), MQRC_NONE);
    s->disconnect();
    ASSERT_TRUE(run_sql(db, std::string(row.older) + " UPDATE qmgr SET format = 4;"));
    ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    std::vector<vxlink::mqi::QueueStatus> found;
    ASSERT_EQ(s->inquire("Q1", MQQT_LOCAL, found), MQRC_NONE);
    EXPECT_EQ(found.at(0).def.backout_threshold, row.kept_threshold ? 3 : 0);
    s->disconnect();
    EXPECT_EQ(rows_of(db, schema_sql), fresh);
    EXPECT_EQ(rows_of(db, format_sql).at(0), format);
  }
}

// A connect that finds a dead connection to sweep, while a process connects and takes a message
// in between: the sweep must not take the live connection for the dead one (a reused id once made
// it drop the live row and release its lock, and the message was then committed twice).
TEST_F(StoreFaults, SweepDecidesUnderTheWriterLockWhoIsDead) {
  put_one("M");
  auto dead = worker({"hold", qm_, "Q1", "0"});
  ASSERT_EQ(dead->read_line(), "held 0");
  dead->signal(SIGKILL);
  dead->wait();
  std::unique_ptr<Background> live;
  {
    vxlink::mqi::sqlite::Store store(qm_);
    bool once = false;
    vxlink::mqi::sqlite::sweep(store, 0, [&] {
      if (std::exchange(once, true)) return;
      live = worker({"grab", qm_, "Q1", "2000", "1500"});
      ASSERT_EQ(live->read_line(), "held M");
    });
  }
  ASSERT_TRUE(live);
  MQHCONN h = connect();
  std::string body;
  EXPECT_EQ(get(h, open(h, MQOO_INPUT_SHARED), body, MQGMO_SYNCPOINT), MQRC_NO_MSG_AVAILABLE)
      << "the live holder keeps " << body;
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  MQDISC(&h, &cc, &rc);
  EXPECT_EQ(live->read_line(), "commit 0");
  EXPECT_TRUE(drain().empty());
}

// Two holders killed at once: their messages come back ahead of a lower one that nobody held,
// in their order, each with one backout counted.
TEST_F(StoreFaults, HoldersKilledAtOnceGiveBackInOrderWithOneBackoutEach) {
  put_one("A", 9);
  put_one("B", 8);
  put_one("C", 0);
  std::vector<std::unique_ptr<Background>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.push_back(worker({"hold", qm_, "Q1", "1"}));
    ASSERT_EQ(holders.back()->read_line(), "held 1");
  }
  // Connected before the deaths, so that no connect of its own sweeps them first.
  MQHCONN h = connect();
  MQHOBJ in = open(h, MQOO_INPUT_SHARED);
  for (auto& holder : holders) holder->signal(SIGKILL);
  for (auto& holder : holders) holder->wait();
  struct Expected {
    const char* body;
    MQLONG backouts;
  } expected[] = {{"A", 1}, {"B", 1}, {"C", 0}};
  for (const Expected& e : expected) {
    std::string body;
    MQMD md = {MQMD_DEFAULT};
    ASSERT_EQ(get(h, in, body, MQGMO_SYNCPOINT, &md), MQRC_NONE);
    EXPECT_EQ(body, e.body);
    EXPECT_EQ(md.BackoutCount, e.backouts) << body;
  }
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  MQDISC(&h, &cc, &rc);
}

// A get waiting when the shared file is replaced belongs to the old file: it returns 2009, never
// the message that a connection made since puts (which the new connections may take).
TEST_F(StoreFaults, WaitingGetBrokenByAReplacedSharedFileGetsNoMessage) {
  auto waiter = worker({"grab", qm_, "Q1", "4000", "0"});
  std::this_thread::sleep_for(300ms);  // connected and waiting
  fs::remove(dir() + "/qmgr.sync");
  put_one("M");
  EXPECT_EQ(waiter->read_line(10s), "rc " + std::to_string(MQRC_CONNECTION_BROKEN));
  waiter->wait();
  EXPECT_EQ(drain(), (std::vector<std::string>{"M"}));
}

// A connection whose shared file was replaced held a message: once it learns it is broken and
// disconnects, the message comes back to the connections since with its backout counted.
TEST_F(StoreFaults, MessageHeldAcrossAReplacedSharedFileComesBackCounted) {
  put_one("M");
  MQHCONN early = connect();
  std::string body;
  ASSERT_EQ(get(early, open(early, MQOO_INPUT_SHARED), body, MQGMO_SYNCPOINT), MQRC_NONE);
  fs::remove(dir() + "/qmgr.sync");
  put_one("N");  // a connection since: the new shared file
  MQLONG cc, rc;
  MQCMIT(early, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CONNECTION_BROKEN);
  MQDISC(&early, &cc, &rc);
  MQHCONN late = connect();
  MQMD md = {MQMD_DEFAULT};
  ASSERT_EQ(get(late, open(late, MQOO_INPUT_SHARED), body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, "M");
  EXPECT_EQ(md.BackoutCount, 1);
  MQDISC(&late, &cc, &rc);
  EXPECT_EQ(drain(), (std::vector<std::string>{"N"}));
}

// Getters waiting when a unit of work makes several messages visible take them in order: the
// higher priority first, and within one priority the order of arrival.
TEST_F(StoreFaults, WaitingGetsTakeAUnitsMessagesInOrder) {
  std::vector<std::unique_ptr<Background>> getters;
  for (int i = 0; i < 3; ++i) getters.push_back(worker({"grab", qm_, "Q1", "5000", "0"}));
  std::this_thread::sleep_for(300ms);  // all waiting
  MQHCONN h = connect();
  MQHOBJ out = open(h, MQOO_OUTPUT);
  for (auto [body, priority] : {std::pair{"A", 9}, {"B", 0}, {"C", 9}, {"D", 9}, {"E", 9}})
    ASSERT_EQ(storetest::put_in_unit(h, out, body, priority), MQRC_NONE);
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQDISC(&h, &cc, &rc);
  std::set<std::string> taken;
  for (auto& g : getters) {
    const std::string line = g->read_line(10s);
    ASSERT_TRUE(line.starts_with("held ")) << line;
    taken.insert(line.substr(5));
    EXPECT_EQ(g->read_line(10s), "commit 0");
  }
  EXPECT_EQ(taken, (std::set<std::string>{"A", "C", "D"}));
  EXPECT_EQ(drain(), (std::vector<std::string>{"E", "B"}));
}

// A syncer killed while it gathered the commits its sync would cover had said that it covers
// every commit: the place it died in covers nothing, and the next commit takes the place over
// rather than wait for a sync that never comes (before, every commit waited for the bound).
TEST_F(StoreFaults, SyncerKilledWhileGatheringCoversNothing) {
  namespace sq = vxlink::mqi::sqlite;
  const int fd = ::open((dir() + "/qmgr.sync").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, sq::kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* area = static_cast<sq::SharedArea::Layout*>(mapped);
  const pid_t gatherer = fork();
  if (gatherer == 0) {  // takes a place and says it gathers, then dies there
    pthread_mutex_lock(&area->syncer[0]);
    area->syncer_pid[0].store(getpid());
    area->syncing_to[0].store(~std::uint64_t{0});
    _exit(0);
  }
  ASSERT_EQ(waitpid(gatherer, nullptr, 0), gatherer);
  put_one("after");
  EXPECT_EQ(area->syncing_to[0].load(), 0u) << "the dead syncer's place was taken over";
  EXPECT_EQ(area->syncer_pid[0].load(), 0);
  EXPECT_EQ(drain(), std::vector<std::string>{"after"});
  munmap(mapped, sq::kAreaSize);
}

// A get that read its epoch before a stop and claimed its message after the stop released every
// lock holds a lock the stop never saw, on a message its getter may have returned: the start
// gives it back counted, as any message a connection held when it broke.
TEST_F(StoreFaults, MessageClaimedWhileTheStopReleasedLocksComesBackCounted) {
  put_one("raced");
  std::int64_t message = 0, queue = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir() + "/qmgr.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, queue FROM messages", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    message = sqlite3_column_int64(q, 0);
    queue = sqlite3_column_int64(q, 1);
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
  ASSERT_EQ(backend_->stop_qmgr(qm_), MQRC_NONE);
  {
    vxlink::mqi::sqlite::Store store(qm_);  // the getter that raced the stop, as the shared area saw it
    vxlink::mqi::sqlite::SharedArea::Lock lock{
        .message = message, .queue = queue, .conn = 1, .pid = getpid(), .start_time = 0, .boot = 0, .backout = 0};
    ASSERT_EQ(store.area().claim(lock), vxlink::mqi::sqlite::SharedArea::Claim::claimed);
  }
  ASSERT_EQ(backend_->start_qmgr(qm_), MQRC_NONE);
  MQHCONN h = connect();
  std::string body;
  MQMD md;
  ASSERT_EQ(get(h, open(h, MQOO_INPUT_SHARED), body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, "raced");
  EXPECT_EQ(md.BackoutCount, 1) << "the delivery the stop did not see is counted";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

}  // namespace
