// Units of work handed to the holder of the writer lock: written in its one transaction, each on
// its own, in the order they queued, and never lost or written twice whichever process dies.
// The holder is a worker process that keeps the writer lock in a write transaction while the
// units queue behind it (store_worker write), the units come from processes of their own.
#include "tests/mqi/store_fixture.hpp"

#include <sqlite3.h>

#include <array>
#include <fstream>
#include <thread>

namespace storetest {
namespace {

constexpr int kPuts = 4;  // messages per unit

// Every message of the units `tags`, in order.
std::vector<std::string> messages_of(std::initializer_list<const char*> tags) {
  std::vector<std::string> out;
  for (const char* tag : tags)
    for (int i = 0; i < kPuts; ++i) out.push_back(std::string(tag) + "-" + std::to_string(i));
  return out;
}

class Combining : public StoreFaults {
 protected:
  // A writer holding the lock for `ms`, then the commits of units A, B, C queued behind it in
  // that order (their puts were made before: a connect and an open write too).
  void start(int ms, const char* end, std::array<const char*, 3> queues = {"Q1", "Q1", "Q1"}) {
    for (const char* tag : {"A", "B", "C"}) {
      units_.push_back(worker({"unit", qm_, queues[*tag - 'A'], std::to_string(kPuts), tag, gate(tag)}));
      ASSERT_EQ(units_.back()->read_line(), "ready");
    }
    holder_ = worker({"write", qm_, std::to_string(ms), end});
    ASSERT_EQ(holder_->read_line(), "locked");
    for (const char* tag : {"A", "B", "C"}) {
      std::ofstream{gate(tag)};
      ASSERT_EQ(units_[*tag - 'A']->read_line(), "committing");
      std::this_thread::sleep_for(100ms);  // queued for the writer lock before the next one
    }
  }
  std::string gate(const char* tag) const { return root_ + "/gate-" + tag + std::to_string(round_); }
  void define_q2(MQLONG max_depth) {
    std::unique_ptr<vxlink::mqi::Session> s;
    ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    vxlink::mqi::QueueDef q2;
    q2.name = "Q2";
    q2.max_depth = max_depth;
    ASSERT_EQ(s->define(q2, false, false), MQRC_NONE);
    s->disconnect();
  }
  // Q2 defined with `max_depth`, holding one message put through `h`, which `out` opens.
  void one_on_q2(MQHCONN h, MQLONG max_depth, MQHOBJ& out) {
    define_q2(max_depth);
    out = storetest::open_queue(h, "Q2", MQOO_OUTPUT);
    ASSERT_EQ(put(h, out, "first"), MQRC_NONE);
  }
  MQLONG depth_of(const char* queue) {
    std::vector<vxlink::mqi::QueueStatus> status;
    std::unique_ptr<vxlink::mqi::Session> s;
    EXPECT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    EXPECT_EQ(s->inquire(queue, MQQT_LOCAL, status), MQRC_NONE);
    s->disconnect();
    return status.size() == 1 ? status[0].current_depth : -1;
  }
  std::int64_t combined() {
    std::unique_ptr<vxlink::mqi::Session> s;
    vxlink::mqi::QmgrAttributes a;
    EXPECT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    EXPECT_EQ(s->inquire_qmgr(a), MQRC_NONE);
    s->disconnect();
    return a.counters.combined;
  }

  std::unique_ptr<Background> holder_;
  std::vector<std::unique_ptr<Background>> units_;
  int round_ = 0;  // of start() within one case
};

// However the holder ends, each unit's commit returns success and its messages are there once, in
// the order the units queued: taken by the holder (it lives, or dies once its commit is in and
// before it could tell), or, when it died before its commit, by the first unit's maker, which
// takes the lock next and writes its own and the two behind it. A killed holder stays a zombie
// until the test reaps it, after the units: a zombie runs no more and holds nothing.
TEST_F(Combining, QueuedUnitsGoInOnceInOrderHoweverTheHolderEnds) {
  struct Case {
    const char* name;
    const char* end;
    bool killed_before_commit;
    std::int64_t combined;
  } cases[] = {
      {"holder commits", "live", false, 3},
      {"holder killed once its commit is in", "die", false, 3},
      {"holder killed before its commit", "live", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = combined();
    start(1500, c.end);
    if (c.killed_before_commit) holder_->signal(SIGKILL);
    for (auto& unit : units_) {
      EXPECT_EQ(unit->read_line(10s).substr(0, 2), "c ");
      EXPECT_EQ(unit->wait().exitCode, 0);
    }
    holder_->wait();
    EXPECT_EQ(combined() - before, c.combined);
    EXPECT_EQ(drain(), messages_of({"A", "B", "C"}));
    units_.clear();
    ++round_;
  }
}

// A maker killed while its unit waits is in doubt, as a process killed inside MQCMIT always is:
// its unit goes in whole or not at all, and the others as ever.
TEST_F(Combining, MakerKilledWhileQueuedLeavesItsUnitWholeOrAbsent) {
  start(1000, "live");
  units_[1]->signal(SIGKILL);
  units_[1]->wait();
  EXPECT_EQ(holder_->read_line(10s), "committed");
  for (std::size_t i : {0u, 2u}) EXPECT_EQ(units_[i]->read_line(10s).substr(0, 2), "c ");
  const std::vector<std::string> got = drain();
  EXPECT_TRUE(got == messages_of({"A", "B", "C"}) || got == messages_of({"A", "C"})) << ::testing::PrintToString(got);
}

// A unit whose statement fails inside the holder's transaction is undone alone: the others of
// that transaction are committed, and its own commit fails when its maker writes it itself.
TEST_F(Combining, AUnitThatFailsInTheCombinedTransactionFailsAlone) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir() + "/qmgr.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse_b BEFORE INSERT ON messages WHEN NEW.body = CAST('B-2' AS BLOB) "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::int64_t before = combined();
  start(1000, "live");
  EXPECT_EQ(units_[0]->read_line(10s), "c A");
  EXPECT_EQ(units_[1]->read_line(10s).substr(0, 3), "rc ") << "B's own commit meets the failure";
  EXPECT_EQ(units_[2]->read_line(10s), "c C");
  EXPECT_EQ(holder_->read_line(10s), "committed");
  EXPECT_EQ(combined() - before, 2);
  EXPECT_EQ(drain(), messages_of({"A", "C"}));
}

// The depth moves by every unit a combined transaction wrote, so that MAXDEPTH, checked against
// the committed depth at each put, is met exactly after it.
TEST_F(Combining, MaxDepthReachedInsideACombinedTransactionIsExact) {
  MQHCONN h = connect();
  MQHOBJ out = MQHO_UNUSABLE_HOBJ;
  ASSERT_NO_FATAL_FAILURE(one_on_q2(h, 3 * kPuts + 1, out));
  const std::int64_t before = combined();
  start(1000, "live", {"Q2", "Q2", "Q2"});
  for (auto& unit : units_) EXPECT_EQ(unit->read_line(10s).substr(0, 2), "c ");
  EXPECT_EQ(holder_->read_line(10s), "committed");
  EXPECT_EQ(combined() - before, 3);
  EXPECT_EQ(put(h, out, "one too many"), MQRC_Q_FULL);
  EXPECT_EQ(depth_of("Q2"), 3 * kPuts + 1);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// Units each checked at their puts against the committed depth, which would pass MAXDEPTH
// together: the holder writes those that fit, and the one that does not is undone alone and its
// own commit backs it out (2003), leaving the queue at MAXDEPTH exactly.
TEST_F(Combining, AUnitThatWouldPassMaxDepthInACombinedTransactionIsBackedOut) {
  MQHCONN h = connect();
  MQHOBJ out = MQHO_UNUSABLE_HOBJ;
  ASSERT_NO_FATAL_FAILURE(one_on_q2(h, 2 * kPuts + 1, out));
  const std::int64_t before = combined();
  start(1000, "live", {"Q2", "Q2", "Q2"});
  EXPECT_EQ(units_[0]->read_line(10s), "c A");
  EXPECT_EQ(units_[1]->read_line(10s), "c B");
  EXPECT_EQ(units_[2]->read_line(10s), "rc 2003");
  EXPECT_EQ(holder_->read_line(10s), "committed");
  EXPECT_EQ(combined() - before, 2);
  EXPECT_EQ(depth_of("Q2"), 2 * kPuts + 1);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A unit putting to a queue that the holder deletes in the same transaction (as a sweep deletes
// the temporary queues of a dead connection that another one replies to) leaves nothing behind:
// its puts vanish with the queue, as they do when the queue went before the commit.
TEST_F(Combining, PutsToAQueueTheHolderDeletesVanishWithIt) {
  define_q2(1000);
  start(1000, "drop", {"Q1", "Q2", "Q1"});
  for (auto& unit : units_) EXPECT_EQ(unit->read_line(10s).substr(0, 2), "c ");
  EXPECT_EQ(holder_->read_line(10s), "committed");
  EXPECT_EQ(drain(), messages_of({"A", "C"}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir() + "/qmgr.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* orphans = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM messages WHERE queue NOT IN (SELECT id FROM queues)", -1,
                               &orphans, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(orphans), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(orphans, 0), 0) << "messages of a deleted queue";
  sqlite3_finalize(orphans);
  sqlite3_close(db);
}

}  // namespace
}  // namespace storetest
