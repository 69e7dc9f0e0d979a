// Durability of the embedded queue manager across a power loss, on the test VFS of
// power_loss_vfs.hpp: three producer connections (one of them also backing out puts it never
// commits) and a consumer connection, in threads, with group commit, are cut at many points of
// their run, in both modes of the VFS, once with short bodies and once with bodies of many
// pages, whose run fills the WAL past the point where it is checkpointed (so that cuts fall
// inside a checkpoint, and after the WAL started again from its head). On what survived, the
// store must be sound (integrity check), hold every message whose MQCMIT returned exactly once
// unless a returned MQCMIT took it away, and nothing that was never committed. The number of
// points scales with MQI_FAULT_SCALE.
// The same VFS makes a disk whose reads fail: that is a resource problem (2102) wherever it meets
// the store.
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"
#include "tests/mqi/power_loss_vfs.hpp"
#include "tests/mqi/store_calls.hpp"

#include "tests/support/fault_scale.hpp"

#include <gtest/gtest.h>
#include <mqi.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char* kQm = "PL";
constexpr int kProducers = 3;
constexpr int kMessages = 25;  // per producer
constexpr std::size_t kLongBody = 100 * 1024;  // 25 pages

// A get buffer for the bodies of a run with bodies of `length` bytes: padded to it, or shorter
// than 256 bytes when not.
std::size_t room_for(std::size_t length) { return length + 256; }

int scaled(int n) { return vxlink::testing::fault_scaled(n, 2); }

std::string fresh_root() {
  char tmpl[] = "/tmp/mqi-power-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  return tmpl;
}

// A new store holding the queue manager with queue Q1, made on the real VFS; returns its root.
std::string new_queue_manager() {
  auto& backend = *vxlink::mqi::backend_by_name("sqlite");
  const std::string root = fresh_root();
  setenv("MQI_STORE_DIR", root.c_str(), 1);
  powerloss::use_real_vfs(true);
  EXPECT_EQ(backend.create_qmgr(kQm), MQRC_NONE);
  std::unique_ptr<vxlink::mqi::Session> s;
  EXPECT_EQ(backend.connect(kQm, s), MQRC_NONE);
  vxlink::mqi::QueueDef q1;
  q1.name = "Q1";
  q1.max_depth = 100000;
  EXPECT_EQ(s->define(q1, false, false), MQRC_NONE);
  s->disconnect();
  return root;
}

// What the connections were told before the power went.
struct Told {
  std::mutex m;
  std::set<std::string> committed;       // put, and its MQCMIT returned success
  std::set<std::string> put_in_doubt;    // put, its MQCMIT failed: either way
  std::set<std::string> removed;         // got, and its MQCMIT returned success
  std::set<std::string> removal_in_doubt;
};

MQHOBJ open_q1(MQHCONN h, MQLONG options) { return storetest::open_queue(h, "Q1", options); }

void produce(int id, std::size_t length, Told& told) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(kQm, &h, &cc, &rc);
  if (cc == MQCC_FAILED) return;
  MQHOBJ o = open_q1(h, MQOO_OUTPUT);
  for (int i = 0; o != MQHO_UNUSABLE_HOBJ && i < kMessages; ++i) {
    if (id == 0 && i % 4 == 0) {
      // A put that is backed out, never committed: it must never be seen.
      MQMD md = {MQMD_DEFAULT};
      MQPMO pmo = {MQPMO_DEFAULT};
      md.Persistence = MQPER_PERSISTENT;
      pmo.Options = MQPMO_SYNCPOINT;
      std::string body = std::string("U-").append(std::to_string(i));
      MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
      MQBACK(h, &cc, &rc);
    }
    std::string body = std::string("P").append(std::to_string(id)).append("-").append(std::to_string(i));
    body.resize(std::max(body.size(), length), '.');
    MQLONG r = storetest::put_and_commit(h, o, body);
    std::lock_guard lock(told.m);
    if (r == MQRC_NONE) {
      told.committed.insert(body);
    } else {
      told.put_in_doubt.insert(body);
      break;
    }
  }
  MQDISC(&h, &cc, &rc);
}

void consume(std::size_t length, Told& told, const std::atomic<int>& producing) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(kQm, &h, &cc, &rc);
  if (cc == MQCC_FAILED) return;
  MQHOBJ o = open_q1(h, MQOO_INPUT_SHARED);
  std::string body;
  while (o != MQHO_UNUSABLE_HOBJ) {
    MQLONG r = storetest::get_body(h, o, body, MQGMO_SYNCPOINT | MQGMO_WAIT, 20, nullptr, room_for(length));
    if (r == MQRC_NO_MSG_AVAILABLE && producing.load() > 0) continue;
    if (r != MQRC_NONE) break;
    MQCMIT(h, &cc, &rc);
    std::lock_guard lock(told.m);
    (rc == MQRC_NONE ? told.removed : told.removal_in_doubt).insert(body);
    if (rc != MQRC_NONE) break;
  }
  MQDISC(&h, &cc, &rc);
}

struct Outcome {
  std::int64_t operations = 0;
  std::size_t committed = 0;
  std::size_t database_bytes = 0;  // of the database file that survived: only checkpoints grow it
};

// One run with bodies of `length` bytes (at least), cut at operation `crash_at` (0: at its end),
// checked on what survived.
Outcome run_and_check(std::size_t length, std::int64_t crash_at, powerloss::Mode mode, std::uint32_t seed) {
  Outcome out;
  const std::string root = new_queue_manager();

  powerloss::arm(crash_at, mode, seed);
  Told told;
  std::atomic<int> producing{kProducers};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      produce(p, length, told);
      --producing;
    });
  threads.emplace_back([&] { consume(length, told, producing); });
  for (auto& t : threads) t.join();
  if (!powerloss::cut_already()) powerloss::cut();
  out.operations = powerloss::operations();
  out.committed = told.committed.size();
  std::map<std::string, std::string> files = powerloss::survivors();
  powerloss::use_real_vfs(true);
  if (auto db = files.find(root + "/" + kQm + "/qmgr.db"); db != files.end()) out.database_bytes = db->second.size();

  // The machine comes back: the surviving bytes in a new store, no shared memory, no shared file.
  const std::string again = fresh_root();
  fs::create_directory(again + "/" + kQm);
  const std::string old_dir = root + "/" + kQm + "/";
  for (const auto& [path, content] : files) {
    EXPECT_TRUE(path.starts_with(old_dir)) << path;
    std::ofstream(again + "/" + kQm + "/" + path.substr(old_dir.size()), std::ios::binary) << content;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((again + "/" + kQm + "/qmgr.db").c_str(), &db), SQLITE_OK);
    std::string verdict;
    sqlite3_exec(db, "PRAGMA integrity_check", [](void* v, int, char** cols, char**) {
      *static_cast<std::string*>(v) += cols[0] ? cols[0] : "";
      return 0;
    }, &verdict, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(verdict, "ok");
  }
  setenv("MQI_STORE_DIR", again.c_str(), 1);
  std::map<std::string, int> found;
  {
    MQHCONN h;
    MQLONG cc, rc;
    MQCONN(kQm, &h, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE) << "the store opens after the power loss";
    MQHOBJ o = open_q1(h, MQOO_INPUT_SHARED);
    std::string body;
    while (storetest::get_body(h, o, body, MQGMO_NO_SYNCPOINT, 0, nullptr, room_for(length)) == MQRC_NONE) ++found[body];
    MQDISC(&h, &cc, &rc);
  }
  fs::remove_all(again, ec);

  for (const auto& [body, times] : found) {
    EXPECT_EQ(times, 1) << body;
    EXPECT_TRUE(told.committed.count(body) || told.put_in_doubt.count(body)) << body << " was never committed";
    EXPECT_FALSE(told.removed.count(body)) << body << " was taken by a commit that returned";
  }
  for (const std::string& body : told.committed)
    if (!told.removed.count(body) && !told.removal_in_doubt.count(body)) {
      EXPECT_TRUE(found.count(body)) << body << " was committed and is lost";
    }
  return out;
}

TEST(PowerLoss, EveryReturnedCommitSurvivesACutAtAnyPoint) {
  setenv("MQI_QUIET", "1", 1);
  unsetenv("MQI_SERVER");
  for (std::size_t length : {std::size_t{0}, kLongBody}) {
    SCOPED_TRACE(length ? "bodies of many pages" : "short bodies");
    // A whole run first, cut only at its end, counts the operations there are to cut at.
    const Outcome whole = run_and_check(length, 0, powerloss::Mode::synced_only, 1);
    ASSERT_GT(whole.operations, 10);
    ASSERT_EQ(whole.committed, static_cast<std::size_t>(kProducers * kMessages));
    if (length) {
      ASSERT_GT(whole.database_bytes, 4 * kLongBody) << "the run never checkpointed";
    }
    const int points = scaled(40);
    int cut = 1;
    for (powerloss::Mode mode : {powerloss::Mode::synced_only, powerloss::Mode::torn_sectors})
      for (int i = 1; i <= points; ++i) {
        std::int64_t at = 1 + whole.operations * i / (points + 1);
        SCOPED_TRACE(std::string(mode == powerloss::Mode::torn_sectors ? "torn" : "synced only") +
                     ", cut at operation " + std::to_string(at));
        run_and_check(length, at, mode, static_cast<std::uint32_t>(i));
        ++cut;
        if (HasFailure()) return;
      }
    std::printf("power cut at %d points (%lld operations in a whole run, bodies of %zu bytes or more)\n", cut,
                static_cast<long long>(whole.operations), length);
  }
}

TEST(DiskFaults, ReadErrorsAreResourceProblems) {
  setenv("MQI_QUIET", "1", 1);
  unsetenv("MQI_SERVER");
  const std::string root = new_queue_manager();
  powerloss::arm(0, powerloss::Mode::synced_only, 1);
  MQHCONN first, second;
  MQLONG cc, rc;
  MQCONN(kQm, &first, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQCONN(kQm, &second, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQHOBJ o1 = open_q1(first, MQOO_OUTPUT), o2 = open_q1(second, MQOO_OUTPUT);
  // A commit by the other connection, so that the next look reads from the disk again.
  ASSERT_EQ(storetest::put_and_commit(second, o2, "before"), MQRC_NONE);
  powerloss::fail_reads(true);
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  pmo.Options = MQPMO_SYNCPOINT;
  MQPUT(first, o1, &md, &pmo, 4, const_cast<char*>("body"), &cc, &rc);
  EXPECT_EQ(rc, MQRC_RESOURCE_PROBLEM) << "a put under syncpoint";
  MQHCONN third;
  MQCONN(kQm, &third, &cc, &rc);
  EXPECT_EQ(rc, MQRC_RESOURCE_PROBLEM) << "reading the queue manager's row";
  powerloss::fail_reads(false);
  MQDISC(&first, &cc, &rc);
  MQDISC(&second, &cc, &rc);
  powerloss::use_real_vfs(true);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
