// The broker backend on a cluster of three nodes (scripts/test-broker.sh cluster): MQI_SERVER names
// them all, a node that is down is passed over at MQCONN, and a connection whose node goes down
// gives 2009 while the next MQCONN goes on through another node, with every committed message
// still there: classic queues on node 1, which stays up. A queue manager made through all three
// nodes replicates its queues, and they keep every committed message when the node holding a
// queue's leader is killed.
#include "tests/mqi/broker_qmgr.hpp"
#include "tests/mqi/test_cluster.hpp"
#include "mqi/core/registry.hpp"

#include "tests/support/process.hpp"
#include "tests/support/queue_manager.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cluster_.setup());
    // The queue manager and its queue live on node 1.
    use({1});
    backend_ = vxlink::mqi::backend_by_name("amqp");
    ASSERT_NE(backend_, nullptr);
    qm_ = "CLUSTER" + std::to_string(getpid());
    ASSERT_TRUE(mqitest::make_broker_qmgr(*backend_, qm_, {"Q1"}));
  }
  void TearDown() override {
    cluster_.restore();
    if (backend_) {
      use({1});
      backend_->remove_qmgr(qm_);
    }
  }

  void use(const std::vector<int>& order) { cluster_.use(order); }
  void app(int node, const char* action) { cluster_.app(node, action); }

  MQLONG connect(MQHCONN& h, MQHOBJ& q, const char* queue = "Q1", const std::string* qm = nullptr) {
    MQLONG cc, rc;
    MQCONN((qm ? *qm : qm_).c_str(), &h, &cc, &rc);
    if (rc != MQRC_NONE) return rc;
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, queue);
    MQOPEN(h, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &q, &cc, &rc);
    return rc;
  }
  MQLONG put_committed(MQHCONN h, MQHOBJ q, const char* body, MQLONG priority = 0) {
    MQMD md = {MQMD_DEFAULT};
    md.Persistence = MQPER_PERSISTENT;
    md.Priority = priority;
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(h, q, &md, &pmo, static_cast<MQLONG>(std::strlen(body)), body, &cc, &rc);
    if (rc == MQRC_NONE) MQCMIT(h, &cc, &rc);
    return rc;
  }
  // The body, or "rc N".
  std::string get(MQHCONN h, MQHOBJ q, MQLONG options = MQGMO_NO_SYNCPOINT, MQMD* out = nullptr) {
    MQMD local = {MQMD_DEFAULT};
    MQMD& md = out ? *out : local;
    md = MQMD{MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = options;
    char buffer[64];
    MQLONG length = 0, cc, rc;
    MQGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    return rc == MQRC_NONE ? std::string(buffer, static_cast<std::size_t>(length)) : "rc " + std::to_string(rc);
  }

  mqitest::TestCluster cluster_;
  vxlink::mqi::Backend* backend_ = nullptr;
  std::string qm_;
};

TEST_F(Cluster, ANodeDownIsPassedOverAndALostConnectionGoesOnThroughAnotherNode) {
  // Node 2, listed first, is down: MQCONN takes the next one.
  ASSERT_NO_FATAL_FAILURE(app(2, "stop_app"));
  use({2, 3, 1});
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ q = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(connect(h, q), MQRC_NONE);
  ASSERT_EQ(put_committed(h, q, "first"), MQRC_NONE);
  ASSERT_NO_FATAL_FAILURE(app(2, "start_app"));

  // The connection went to node 3; node 3 goes down under it.
  ASSERT_EQ(put_committed(h, q, "second"), MQRC_NONE);
  ASSERT_NO_FATAL_FAILURE(app(3, "stop_app"));
  EXPECT_EQ(get(h, q), "rc " + std::to_string(MQRC_CONNECTION_BROKEN));
  EXPECT_EQ(put_committed(h, q, "lost"), MQRC_CONNECTION_BROKEN) << "and every later call on it";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);

  // The next MQCONN goes on through another node, and finds what was committed.
  MQHCONN again = MQHC_UNUSABLE_HCONN;
  ASSERT_EQ(connect(again, q), MQRC_NONE);
  EXPECT_EQ(get(again, q), "first");
  EXPECT_EQ(get(again, q), "second");
  EXPECT_EQ(get(again, q), "rc " + std::to_string(MQRC_NO_MSG_AVAILABLE));
  MQDISC(&again, &cc, &rc);
}

// A node that stops answering while its connections stay open (frozen: no reset, no heartbeat):
// each call that waits on it ends with 2009, a request or a confirm at the request timeout, a get
// that waits without end when the heartbeats stop, and so does every later call on it.
TEST_F(Cluster, ACallWaitingOnANodeThatStopsAnsweringEndsWithABrokenConnection) {
  MQLONG cc, rc;
  auto put = [&](MQHCONN h, MQHOBJ q, MQLONG options) {
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = options;
    MQPUT(h, q, &md, &pmo, 4, const_cast<char*>("late"), &cc, &rc);
    if (rc == MQRC_NONE && options == MQPMO_SYNCPOINT) MQCMIT(h, &cc, &rc);
    return rc;
  };
  struct Row {
    const char* call;
    const char* heartbeat;  // MQI_HEARTBEAT of its connection
    std::function<MQLONG(MQHCONN, MQHOBJ)> run;
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    MQHOBJ q = MQHO_UNUSABLE_HOBJ;
  } rows[] = {
      {"a put that waits for its confirm", "60", [&](MQHCONN h, MQHOBJ q) { return put(h, q, MQPMO_NO_SYNCPOINT); }},
      {"a commit", "60", [&](MQHCONN h, MQHOBJ q) { return put(h, q, MQPMO_SYNCPOINT); }},
      {"a get", "60", [&](MQHCONN h, MQHOBJ q) { return get(h, q) == "rc 2009" ? MQRC_CONNECTION_BROKEN : MQRC_NONE; }},
      {"a get that waits without end", "1",
       [&](MQHCONN h, MQHOBJ q) {
         MQMD md = {MQMD_DEFAULT};
         MQGMO gmo = {MQGMO_DEFAULT};
         gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
         gmo.WaitInterval = MQWI_UNLIMITED;
         char buffer[16];
         MQLONG length = 0;
         MQGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
         return rc;
       }},
  };
  setenv("MQI_REQUEST_TIMEOUT", "2", 1);
  for (Row& r : rows) {
    setenv("MQI_HEARTBEAT", r.heartbeat, 1);
    ASSERT_EQ(connect(r.h, r.q), MQRC_NONE) << r.call;
  }
  unsetenv("MQI_REQUEST_TIMEOUT");
  unsetenv("MQI_HEARTBEAT");
  ASSERT_NO_FATAL_FAILURE(cluster_.freeze(1));
  for (Row& r : rows) {
    EXPECT_EQ(r.run(r.h, r.q), MQRC_CONNECTION_BROKEN) << r.call;
    EXPECT_EQ(get(r.h, r.q), "rc " + std::to_string(MQRC_CONNECTION_BROKEN)) << "after " << r.call;
  }
  for (Row& r : rows) MQDISC(&r.h, &cc, &rc);
  cluster_.thaw(1);
}

TEST_F(Cluster, ReplicatedQueuesKeepTwoLevelsAndEveryCommittedMessageWhenTheLeaderDies) {
  // Made through the three nodes, the queue manager replicates what it defines by default.
  const std::string qm = qm_ + "R";
  use({1, 2, 3});
  std::unique_ptr<vxlink::mqi::Session> s;
  ASSERT_EQ(backend_->create_qmgr(qm), MQRC_NONE);
  ASSERT_EQ(backend_->connect(qm, s), MQRC_NONE);
  vxlink::mqi::QueueDef by_default, classic;
  by_default.name = "RQ";
  classic.name = "CQ";
  classic.replicated = false;
  ASSERT_EQ(s->define(by_default, false, false), MQRC_NONE);
  ASSERT_EQ(s->define(classic, false, false), MQRC_NONE);
  std::vector<vxlink::mqi::QueueStatus> found;
  ASSERT_EQ(s->inquire("*", MQQT_LOCAL, found), MQRC_NONE);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].def.replicated, false) << "CQ";
  EXPECT_EQ(found[1].def.replicated, true) << "RQ";
  // The kind of a queue changes only while it is empty: the broker keeps it for the queue's life.
  vxlink::mqi::OpenedQueue opened;
  MQMD md = {MQMD_DEFAULT};
  const char kept[] = "stays";
  ASSERT_EQ(s->open("CQ", "", 0, true, false, opened), MQRC_NONE);
  ASSERT_EQ(s->put(opened.id, md, false, true, std::as_bytes(std::span(kept, 5))), MQRC_NONE);
  classic.replicated = true;
  EXPECT_EQ(s->define(classic, false, true), MQRC_Q_NOT_EMPTY);
  ASSERT_EQ(s->close(opened.id), MQRC_NONE);
  ASSERT_EQ(s->clear("CQ"), MQRC_NONE);
  EXPECT_EQ(s->define(classic, false, true), MQRC_NONE);
  found.clear();
  ASSERT_EQ(s->inquire("CQ", MQQT_LOCAL, found), MQRC_NONE);
  EXPECT_EQ(found.at(0).def.replicated, true);
  ASSERT_EQ(s->disconnect(), MQRC_NONE);

  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ q = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(connect(h, q, "RQ", &qm), MQRC_NONE);
  // Priorities 5-9 are read before 0-4, each level in arrival order.
  for (auto [body, priority] : {std::pair{"a0", 0}, {"b9", 9}, {"c4", 4}, {"d5", 5}})
    ASSERT_EQ(put_committed(h, q, body, priority), MQRC_NONE);
  EXPECT_EQ(get(h, q, MQGMO_NO_SYNCPOINT, &md), "b9");
  EXPECT_EQ(md.Priority, 9) << "the message keeps its own priority";
  EXPECT_EQ(get(h, q), "d5");
  // A backout gives the message back with its count; it goes to the end of its level.
  MQLONG cc, rc;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(get(h, q, MQGMO_SYNCPOINT), round == 0 ? "a0" : "c4");
    MQBACK(h, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
  EXPECT_EQ(get(h, q, MQGMO_NO_SYNCPOINT, &md), "a0");
  EXPECT_EQ(md.BackoutCount, 1);
  EXPECT_EQ(get(h, q, MQGMO_NO_SYNCPOINT, &md), "c4");
  EXPECT_EQ(md.BackoutCount, 1);

  // Committed messages on both levels, then the node holding the normal level's leader dies.
  const int count = 100;
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(put_committed(h, q, ("m" + std::to_string(i)).c_str(), i % 10 == 0 ? 9 : 0), MQRC_NONE);
  const int leader = cluster_.leader_of(qm + "/RQ");
  ASSERT_GE(leader, 1) << cluster_.ctl(1, "-q list_queues -p vxlink name leader");
  ASSERT_NO_FATAL_FAILURE(cluster_.kill_node(leader));
  MQDISC(&h, &cc, &rc);
  use(mqitest::TestCluster::all_but(leader));
  // The remaining two elect a new leader within seconds; until then a connection may fail.
  std::multiset<std::string> got;
  for (int attempt = 0; attempt < 30 && got.size() < count; ++attempt) {
    if (attempt) sleep(1);
    MQHCONN again = MQHC_UNUSABLE_HCONN;
    if (connect(again, q, "RQ", &qm) != MQRC_NONE) continue;
    for (std::string body; (body = get(again, q, MQGMO_SYNCPOINT)).rfind("rc ", 0) != 0;) {
      MQCMIT(again, &cc, &rc);
      if (rc != MQRC_NONE) break;
      got.insert(body);
    }
    MQDISC(&again, &cc, &rc);
  }
  std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(got.size(), static_cast<std::size_t>(count)) << "each committed message once";
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count));
  use({1, 2, 3});
  cluster_.restart(leader);
  backend_->remove_qmgr(qm);
}

// Each process starts at the node its process id picks, so that the connections of many
// processes spread over the nodes; the library's log says which node each one uses.
TEST_F(Cluster, ConnectionsOfSeveralProcessesLandOnDifferentNodes) {
  use({1, 2, 3});
  std::vector<std::unique_ptr<vxlink::testing::Background>> holders;
  std::set<int> expected, landed;
  for (int i = 0; i < 12 && expected.size() < 3; ++i) {
    // The shell's process id is the helper's: it prints it, then runs the helper in its place.
    auto& holder = holders.emplace_back(std::make_unique<vxlink::testing::Background>(vxlink::testing::ProcessSpec{
        {"/bin/sh", "-c", "echo $$; exec \"$0\" \"$@\" 2>&1", MQI_HELPER_PATH, "temp", qm_},
        {"MQI_QUIET=0", "MQI_NODE_ORDER=spread"}, {}, {}}));
    const int pid = std::atoi(holder->read_line().c_str());
    ASSERT_GT(pid, 0);
    const std::string said = holder->read_line();
    int node = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "mqi: connected through node %d of the cluster", &node), 1) << said;
    EXPECT_EQ(node, pid % 3 + 1) << "process " << pid;
    EXPECT_EQ(holder->read_line().rfind("temp AMQ.", 0), 0u) << "it works through that node";
    expected.insert(pid % 3 + 1);
    landed.insert(node);
  }
  EXPECT_EQ(landed, expected);
  EXPECT_EQ(landed.size(), 3u);
  std::string listing = cluster_.ctl(1, "-q list_connections pid");
  for (int node : {1, 2, 3})
    EXPECT_NE(listing.find("mqitest" + std::to_string(node) + "@"), std::string::npos) << listing;
}

// A change of the catalogue returns once a majority of the nodes holds it: of the defines that
// race the loss of the node holding the catalogue's leader, each one is either refused or seen
// through every node, the killed one included once it is back.
TEST_F(Cluster, ADefineRacingANodeKillIsOnEveryNodeOrRefused) {
  const std::string qm = qm_ + "D";
  use({1, 2, 3});
  ASSERT_EQ(backend_->create_qmgr(qm), MQRC_NONE);
  const int leader = cluster_.leader_of(qm + "!catalogue");
  ASSERT_GE(leader, 1) << cluster_.ctl(1, "-q list_queues -p vxlink name leader");
  const int runtime = cluster_.runtime_pid(leader);
  std::vector<int> from_leader{leader};
  for (int n : mqitest::TestCluster::all_but(leader)) from_leader.push_back(n);
  use(from_leader);
  std::vector<std::string> accepted;
  int refused = 0;
  // The cluster is touched by this thread alone until it is joined.
  std::thread killer([&] {
    usleep(400 * 1000);
    cluster_.kill_node(leader, runtime);
  });
  std::unique_ptr<vxlink::mqi::Session> s;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 60 && std::chrono::steady_clock::now() < end; ++i) {
    if (!s && backend_->connect(qm, s) != MQRC_NONE) {
      s.reset();
      usleep(200 * 1000);
      continue;
    }
    vxlink::mqi::QueueDef def;
    def.name = "D" + std::to_string(i);
    if (s->define(def, false, false) == MQRC_NONE) {
      accepted.push_back(def.name);
    } else {
      ++refused;
      s.reset();
    }
  }
  killer.join();
  s.reset();
  ASSERT_FALSE(accepted.empty());
  std::printf("%zu defines accepted, %d refused\n", accepted.size(), refused);
  // Each look is a process of its own, which has read no catalogue before.
  auto seen_through = [&](int node) {
    use({node});
    std::set<std::string> names;
    auto listing = vxlink::testing::mqadmin("/nonexistent", {"run", qm}, "DISPLAY QLOCAL(D*)\n");
    EXPECT_EQ(listing.exitCode, 0) << "through node " << node << ": " << listing.out;
    for (std::size_t at = 0; (at = listing.out.find("QUEUE(", at)) != std::string::npos; at += 6)
      names.insert(listing.out.substr(at + 6, listing.out.find(')', at) - at - 6));
    return names;
  };
  for (int node : mqitest::TestCluster::all_but(leader)) {
    const std::set<std::string> names = seen_through(node);
    for (const std::string& name : accepted) EXPECT_TRUE(names.count(name)) << name << " through node " << node;
  }
  ASSERT_NO_FATAL_FAILURE(cluster_.restart(leader));
  const std::set<std::string> names = seen_through(leader);
  for (const std::string& name : accepted) EXPECT_TRUE(names.count(name)) << name << " through node " << leader;
  use({1, 2, 3});
  backend_->remove_qmgr(qm);
}

}  // namespace
