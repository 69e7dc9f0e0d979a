// The embedded queue manager's store: files that are not a queue manager's, a store that names
// another queue manager, a full disk, and what it tells operators of its commits, syncs and
// units of work. Each must give a clear reason and leave the files alone.
#include "tests/mqi/fixture.hpp"

#include "mqi/core/registry.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <thread>

namespace mqitest {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed MQCONN leaves its reason in rc. After a connection, MQDISC overwrites rc, so the value
// returned is then the disconnect's.
MQLONG connect_reason(const std::string& qm) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(qm.c_str(), &h, &cc, &rc);
  if (cc != MQCC_FAILED) MQDISC(&h, &cc, &rc);
  return rc;
}

class Store : public Conformance {};

TEST_P(Store, ForeignOrDamagedFilesAreRefusedAndLeftAlone) {
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    void (*make)(const std::string& path);
    MQLONG reason;
  } rows[] = {
      {"text file", [](const std::string& p) { std::ofstream(p) << "not a database\n"; }, MQRC_OBJECT_DAMAGED},
      {"another application's database",
       [](const std::string& p) {
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       MQRC_OBJECT_DAMAGED},
      {"a directory in place of the file", [](const std::string& p) { fs::create_directory(p); }, MQRC_OBJECT_DAMAGED},
      {"the store of another queue manager",
       [](const std::string& p) {
         fs::path source = fs::path(p).parent_path().parent_path() / ("QM" + std::to_string(getpid())) / "qmgr.db";
         fs::copy_file(source, p);
       },
       MQRC_Q_MGR_NAME_ERROR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dir = store().string() + "/BAD";
    fs::remove_all(dir);
    fs::create_directory(dir);
    row.make(dir + "/qmgr.db");
    bool regular = fs::is_regular_file(dir + "/qmgr.db");
    std::string before = regular ? slurp(dir + "/qmgr.db") : "";
    EXPECT_EQ(connect_reason("BAD"), row.reason);
    if (regular) {
      EXPECT_EQ(slurp(dir + "/qmgr.db"), before) << "left as it was";
    }
    EXPECT_FALSE(fs::exists(dir + "/qmgr.sync")) << "nothing added beside it";
  }
}

TEST_P(Store, FullDiskGivesResourceProblemAndKeepsEveryCommittedMessage) {
  Child filler({"fill", qm(), "Q1", std::to_string(2 * 1024 * 1024)});
  std::string line = filler.line(60000);
  long stored = -1;
  int reason = 0;
  // Both numbers must be read: "stored 1200 rc 2102" gives 1200 and 2102, while a line cut short
  // gives fewer than 2 and stops the test.
  ASSERT_EQ(std::sscanf(line.c_str(), "stored %ld rc %d", &stored, &reason), 2) << line;
  EXPECT_EQ(reason, MQRC_RESOURCE_PROBLEM);
  // Without this, a filler that stored nothing would pass the final comparison as 0 equal to 0.
  EXPECT_GT(stored, 0);
  filler.wait();
  MQHCONN h = connect();
  MQHOBJ in = open(h, "Q1", MQOO_INPUT_SHARED);
  // Counts only bodies of exactly 1024 times 'f'. A damaged or shortened message is still taken
  // off the queue but not counted, so the total falls below stored.
  long got = 0;
  std::string body;
  while (get(h, in, body) == MQRC_NONE) got += body == std::string(1024, 'f');
  EXPECT_EQ(got, stored) << "every message whose put or commit succeeded is there, no other";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

vxlink::mqi::QmgrCounters counters(const std::string& qm) {
  vxlink::mqi::QmgrState state;
  EXPECT_EQ(vxlink::mqi::backend_by_name("sqlite")->qmgr_state(qm, state), MQRC_NONE);
  return state.counters;
}

TEST_P(Store, CountsEveryCommitAndEverySyncAndKeepsThemUntilTheSharedFileIsMadeAgain) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", MQOO_OUTPUT);
  struct Row {
    const char* what;
    MQLONG pmo, persistence;
    bool commit;
    int commits, syncs;
  } rows[] = {
      {"a put without syncpoint", MQPMO_NO_SYNCPOINT, MQPER_NOT_PERSISTENT, false, 1, 0},
      {"a persistent put without syncpoint", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT, false, 1, 1},
      {"a put under syncpoint, before its commit", MQPMO_SYNCPOINT, MQPER_PERSISTENT, false, 0, 0},
      {"a persistent unit of work", MQPMO_SYNCPOINT, MQPER_PERSISTENT, true, 1, 1},
      {"a unit of work of a message that is not persistent", MQPMO_SYNCPOINT, MQPER_NOT_PERSISTENT, true, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vxlink::mqi::QmgrCounters before = counters(qm());
    ASSERT_EQ(put(h, out, "m", row.pmo, row.persistence), MQRC_NONE);
    MQLONG cc, rc;
    if (row.commit) MQCMIT(h, &cc, &rc);
    vxlink::mqi::QmgrCounters after = counters(qm());
    EXPECT_EQ(after.commits - before.commits, row.commits);
    EXPECT_EQ(after.syncs - before.syncs, row.syncs);
  }
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
  // Kept in the shared file past every connection; a new file starts again from zero.
  vxlink::mqi::QmgrCounters kept = counters(qm());
  EXPECT_GE(kept.commits, 5);
  EXPECT_GE(kept.syncs, 2);
  std::filesystem::remove(store() / qm() / "qmgr.sync");
  vxlink::mqi::QmgrCounters remade = counters(qm());
  EXPECT_LT(remade.commits, kept.commits);
  EXPECT_EQ(remade.syncs, 0);
}

TEST_P(Store, ConnectionsShowTheAgeOfTheirUnitOfWorkAndTheirUncommittedPuts) {
  // This connection's row, as another connection lists it (the first row: that one came later).
  auto own_row = [&] {
    // The second connection lives only for the listing. Were it left open, the next call would
    // find three rows instead of two.
    std::unique_ptr<vxlink::mqi::Session> admin;
    EXPECT_EQ(vxlink::mqi::backend_by_name("sqlite")->connect(qm(), admin), MQRC_NONE);
    std::vector<vxlink::mqi::ConnectionInfo> conns;
    EXPECT_EQ(admin->connections(conns), MQRC_NONE);
    admin->disconnect();
    EXPECT_EQ(conns.size(), 2u);
    // EXPECT does not stop the test, and front() on an empty vector is undefined, so an empty
    // listing yields a default row.
    return conns.empty() ? vxlink::mqi::ConnectionInfo{} : conns.front();
  };
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", MQOO_OUTPUT);
  MQHOBJ in = open(h, "Q2", MQOO_INPUT_SHARED);
  vxlink::mqi::ConnectionInfo idle = own_row();
  EXPECT_TRUE(idle.uow_known);
  EXPECT_FALSE(idle.uow_active());
  EXPECT_EQ(idle.uow_started_ms, 0);

  // Puts alone make the unit of work active, though nothing is written before the commit.
  const auto began = std::chrono::system_clock::now();
  ASSERT_EQ(put(h, out, "a", MQPMO_SYNCPOINT), MQRC_NONE);
  ASSERT_EQ(put(h, out, "b", MQPMO_SYNCPOINT), MQRC_NONE);
  vxlink::mqi::ConnectionInfo putting = own_row();
  EXPECT_TRUE(putting.uow_active());
  // Puts and gets are counted apart: two puts give uow_puts 2 and held 0, and the single get
  // further down gives held 1 and uow_puts 0.
  EXPECT_EQ(putting.uow_puts, 2);
  EXPECT_EQ(putting.held, 0);
  // Wall-clock time, since the start is compared as milliseconds since the epoch. With began_ms
  // 10000, a start from 9000 to 15000 passes, which allows for rounding and a slow machine.
  const std::int64_t began_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(began.time_since_epoch()).count();
  EXPECT_GE(putting.uow_started_ms, began_ms - 1000) << "when its first put came";
  EXPECT_LE(putting.uow_started_ms, began_ms + 5000);

  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_FALSE(own_row().uow_active()) << "a commit ends it";

  // A get alone makes it active too; a backout ends it.
  ASSERT_EQ(put(h, open(h, "Q2", MQOO_OUTPUT), "c"), MQRC_NONE);
  std::string body;
  ASSERT_EQ(get(h, in, body, MQGMO_SYNCPOINT), MQRC_NONE);
  vxlink::mqi::ConnectionInfo getting = own_row();
  EXPECT_TRUE(getting.uow_active());
  EXPECT_EQ(getting.held, 1);
  // Zero also shows that the put of "c" just before stayed outside the unit of work.
  EXPECT_EQ(getting.uow_puts, 0);
  EXPECT_GT(getting.uow_started_ms, 0);
  MQBACK(h, &cc, &rc);
  EXPECT_FALSE(own_row().uow_active()) << "a backout ends it";
  MQDISC(&h, &cc, &rc);
}

// Writers that never pause still let the WAL start again from its head after each checkpoint:
// a WAL that only grows makes every sync a journal commit, and its file takes the disk.
TEST_P(Store, TheWalStartsAgainFromItsHeadWhileWritersGoOn) {
  constexpr int kMessages = 6000;  // a commit each way, two frames or more each: over 48 MiB of frames
  constexpr std::uintmax_t kBound = 16u << 20;
  const std::string body(900, 'w');
  std::thread consumer([&] {
    MQHCONN h = connect();
    MQHOBJ in = open(h, "Q1", MQOO_INPUT_SHARED);
    std::string got;
    for (int n = 0; n < kMessages;)
      if (get(h, in, got, MQGMO_NO_SYNCPOINT | MQGMO_WAIT, nullptr, 2000) == MQRC_NONE) ++n;
      else break;
    MQLONG cc, rc;
    MQDISC(&h, &cc, &rc);
  });
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", MQOO_OUTPUT);
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(put(h, out, body), MQRC_NONE);
  consumer.join();
  EXPECT_EQ(depth(h, "Q1"), 0);
  EXPECT_LT(std::filesystem::file_size(store() / qm() / "qmgr.db-wal"), kBound);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// Runs each TEST_P above once, with "sqlite" as the parameter and as the last part of the test's
// name. Such names must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Embedded, Store, ::testing::Values(std::string("sqlite")),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace mqitest
