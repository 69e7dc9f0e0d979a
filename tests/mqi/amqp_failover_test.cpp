// The loss of a node under load, on the three-node test cluster: the node holding the leader of a
// replicated queue is killed with SIGKILL while producer and consumer processes (mqi_helper)
// run persistent units of work on it, and while the example credit client and limit server
// (courier and creditgate) talk through it. The processes reconnect by themselves; every message
// whose commit returned arrives, and a message that arrives more than once (its consumer's commit
// met the node's death) is flagged as delivered before. MQI_TEST_FAILOVER_MESSAGES sets the
// messages of each producer and the requests of the credit client (150 by default).
#include "tests/mqi/broker_qmgr.hpp"
#include "tests/mqi/test_cluster.hpp"
#include "mqi/backends/amqp/link.hpp"
#include "mqi/core/registry.hpp"

#include "tests/support/process.hpp"
#include "tests/support/queue_manager.hpp"
#include "tests/support/scratch_files.hpp"

#include <gtest/gtest.h>
#include <courier.h>
#include <mqi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vxlink::testing::Background;
using vxlink::testing::ProcessSpec;

int scale() {
  const char* value = std::getenv("MQI_TEST_FAILOVER_MESSAGES");
  return value ? std::max(std::atoi(value), 10) : 150;
}

// A process in the background and every line it printed so far, with when it was read.
struct Running {
  std::unique_ptr<Background> process;
  std::vector<std::string> lines;
  std::vector<std::chrono::steady_clock::time_point> read_at;
  bool ended = false;

  Running(std::vector<std::string> argv, std::vector<std::string> env = {}, std::string cwd = {})
      : process(std::make_unique<Background>(ProcessSpec{std::move(argv), std::move(env), std::move(cwd), {}})) {}
  // Takes what it printed within `ms`.
  void pump(int ms) {
    for (std::string line; !ended;) {
      line = vxlink::testing::read_own_line(*process, std::chrono::milliseconds(ms));
      if (line.empty()) return;
      lines.push_back(line);
      read_at.push_back(std::chrono::steady_clock::now());
      ms = 0;
    }
  }
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  bool printed(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Reads every process until `done` holds or `seconds` pass; false when they passed.
template <typename Done>
bool pump_until(std::vector<Running*> all, Done done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    for (Running* r : all) r->pump(5);
  }
  return true;
}

class Failover : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cluster_.setup());
    cluster_.use({1, 2, 3});
    backend_ = vxlink::mqi::backend_by_name("amqp");
    ASSERT_NE(backend_, nullptr);
    qm_ = "FAILOVER" + std::to_string(getpid());
    // Made through all the nodes: its queues are replicated without being told.
    ASSERT_TRUE(mqitest::make_broker_qmgr(*backend_, qm_, {"WORK"}));
    char pattern[] = "/tmp/mqi-failover.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (backend_) {  // not when the cluster's variables were missing: there is nothing to restore
      cluster_.restore();
      cluster_.use({1, 2, 3});
      backend_->remove_qmgr(qm_);
    }
    std::error_code ec;
    // A failed run keeps the processes' logs and files for a look.
    if (HasFailure() && !root_.empty()) std::printf("kept %s\n", root_.c_str());
    else if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // The node that holds the leader of the queue's normal level and its runtime's process id,
  // known before the traffic starts, so that the node dies the moment it is told to.
  struct Leader {
    int node = 0, runtime = 0;
  };
  Leader leader_of(const std::string& queue) {
    Leader l{cluster_.leader_of(qm_ + "/" + queue), 0};
    EXPECT_GE(l.node, 1) << cluster_.ctl(1, "-q list_queues -p vxlink name leader");
    if (l.node >= 1) l.runtime = cluster_.runtime_pid(l.node);
    return l;
  }

  // `work` on a connection of its own with `queue` open for output and input. Like the
  // processes, the test connects again after a pause when a call meets a node that is gone or a
  // queue whose leader is still being elected.
  MQLONG on_queue(const char* queue, const std::function<MQLONG(MQHCONN, MQHOBJ)>& work) {
    MQLONG rc = MQRC_CONNECTION_BROKEN;
    for (int attempt = 0; attempt < 60 && rc != MQRC_NONE; ++attempt) {
      if (attempt) sleep(1);
      MQHCONN h = MQHC_UNUSABLE_HCONN;
      MQHOBJ q = MQHO_UNUSABLE_HOBJ;
      MQLONG cc;
      MQCONN(qm_.c_str(), &h, &cc, &rc);
      if (rc != MQRC_NONE) continue;
      MQOD od = {MQOD_DEFAULT};
      std::strcpy(od.ObjectName, queue);
      MQOPEN(h, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &q, &cc, &rc);
      if (rc == MQRC_NONE) rc = work(h, q);
      MQLONG dcc, drc;
      MQDISC(&h, &dcc, &drc);
    }
    return rc;
  }

  // Takes every message of `queue` (outside syncpoint, the end of a long one cut off), handing
  // each body and descriptor to `each`.
  MQLONG drain(const char* queue, const std::function<void(const std::string&, const MQMD&)>& each) {
    return on_queue(queue, [&](MQHCONN h, MQHOBJ q) {
      for (;;) {
        MQMD md = {MQMD_DEFAULT};
        MQGMO gmo = {MQGMO_DEFAULT};
        gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG;
        char body[256];
        MQLONG length = 0, cc, rc;
        MQGET(h, q, &md, &gmo, sizeof body, body, &length, &cc, &rc);
        if (rc != MQRC_NONE && rc != MQRC_TRUNCATED_MSG_ACCEPTED) return rc == MQRC_NO_MSG_AVAILABLE ? MQRC_NONE : rc;
        each(std::string(body, static_cast<std::size_t>(std::min<MQLONG>(length, sizeof body))), md);
      }
    });
  }

  mqitest::TestCluster cluster_;
  vxlink::mqi::Backend* backend_ = nullptr;
  std::string qm_;
  fs::path root_;
};

TEST_F(Failover, EveryCommittedMessageArrivesWhenTheLeaderIsKilledUnderTraffic) {
  const int per_producer = scale();
  constexpr int kProducers = 3, kConsumers = 3;
  const Leader leader = leader_of("WORK");
  ASSERT_GE(leader.node, 1);
  std::vector<std::unique_ptr<Running>> producers, consumers;
  std::vector<Running*> all;
  // The processes spread over the nodes, as they do unless told otherwise.
  const std::vector<std::string> spread{"MQI_NODE_ORDER=spread"};
  for (int c = 0; c < kConsumers; ++c)
    all.push_back(consumers.emplace_back(std::make_unique<Running>(
        std::vector<std::string>{MQI_HELPER_PATH, "consume", qm_, "WORK"}, spread)).get());
  for (int p = 1; p <= kProducers; ++p)
    all.push_back(producers.emplace_back(std::make_unique<Running>(std::vector<std::string>{
        MQI_HELPER_PATH, "produce", qm_, "WORK", "P" + std::to_string(p), std::to_string(per_producer)}, spread)).get());
  auto committed = [&] {
    std::size_t n = 0;
    for (auto& p : producers) n += p->count("ok ");
    return n;
  };
  // A third of the messages are in when the leader's node dies.
  ASSERT_TRUE(pump_until(all, [&] { return committed() >= static_cast<std::size_t>(per_producer); }, 300));
  ASSERT_NO_FATAL_FAILURE(cluster_.kill_node(leader.node, leader.runtime));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until(all, [&] {
    for (auto& p : producers)
      if (!p->printed("produced")) return false;
    return true;
  }, 600)) << "the producers carry on by themselves";

  // One STOP for each consumer, behind everything committed on the normal level.
  std::map<std::string, std::vector<int>> seen;  // body -> the BackoutCount of each delivery
  int stops = 0;
  EXPECT_EQ(on_queue("WORK", [&](MQHCONN h, MQHOBJ q) {
    MQLONG cc, rc = MQRC_NONE;
    for (; stops < kConsumers && rc == MQRC_NONE; stops += rc == MQRC_NONE) {
      MQMD md = {MQMD_DEFAULT};
      MQPMO pmo = {MQPMO_DEFAULT};
      pmo.Options = MQPMO_NO_SYNCPOINT;
      MQPUT(h, q, &md, &pmo, 4, const_cast<char*>("STOP"), &cc, &rc);
    }
    return rc;
  }), MQRC_NONE);
  ASSERT_TRUE(pump_until(all, [&] {
    for (auto& c : consumers)
      if (!c->printed("stopped")) return false;
    return true;
  }, 600)) << "the consumers carry on by themselves";

  // What the consumers took, and what a message given back behind a STOP left on the queue.
  for (auto& c : consumers)
    for (const std::string& l : c->lines)
      if (l.rfind("got ", 0) == 0) {
        std::size_t blank = l.rfind(' ');
        seen[l.substr(4, blank - 4)].push_back(std::atoi(l.c_str() + blank + 1));
      }
  EXPECT_EQ(drain("WORK", [&](const std::string& body, const MQMD& md) { seen[body].push_back(md.BackoutCount); }),
            MQRC_NONE);
  seen.erase("STOP");

  std::set<std::string> sent;
  for (auto& p : producers)
    for (const std::string& l : p->lines)
      if (l.rfind("ok ", 0) == 0) sent.insert(l.substr(3));
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kProducers * per_producer));
  int lost = 0, again = 0, flagged_once = 0;
  for (const std::string& body : sent)
    if (!seen.count(body) && ++lost <= 5) ADD_FAILURE() << "committed and lost: " << body;
  EXPECT_EQ(lost, 0);
  for (const auto& [body, counts] : seen) {
    // Only the puts whose commit met the node's death may arrive without an "ok".
    EXPECT_TRUE(body.size() > 1 && body[0] == 'P') << body;
    again += static_cast<int>(counts.size()) - 1;
    flagged_once += counts.size() == 1 && counts[0] > 0;
    EXPECT_LE(std::count(counts.begin(), counts.end(), 0), 1) << body << ": a second delivery is flagged";
  }
  // A message that came once flagged was given back by the death: it was held by a consumer
  // whose node died, in its unit of work or sent ahead of its gets. Nothing else is flagged.
  EXPECT_LE(flagged_once, kConsumers * (static_cast<int>(vxlink::mqi::amqp::kPrefetch) + 1));
  // How long the traffic stood still: the longest time without a commit of any producer, from
  // the death on (the lines are read every few milliseconds).
  std::vector<std::chrono::steady_clock::time_point> commits{killed};
  for (auto& p : producers)
    for (std::size_t i = 0; i < p->lines.size(); ++i)
      if (p->lines[i].rfind("ok ", 0) == 0 && p->read_at[i] > killed) commits.push_back(p->read_at[i]);
  std::sort(commits.begin(), commits.end());
  std::chrono::milliseconds still{0};
  for (std::size_t i = 1; i < commits.size(); ++i)
    still = std::max(still, std::chrono::duration_cast<std::chrono::milliseconds>(commits[i] - commits[i - 1]));
  RecordProperty("redelivered", again);
  RecordProperty("flagged once", flagged_once);
  RecordProperty("stood still ms", static_cast<int>(still.count()));
  std::printf("%zu committed, %zu arrived, %d delivered again, %d flagged once, the producers stood still %lld ms\n",
              sent.size(), seen.size(), again, flagged_once, static_cast<long long>(still.count()));
}

// Units of work of many puts to a replicated queue, committed one after another through the node
// that holds the queue's leader while that node dies: every unit whose commit returned is there
// whole, each message once. A unit whose commit met the death may have landed in part (its
// messages are published together at MQCMIT and the broker has no transaction a majority keeps):
// how many did is reported.
TEST_F(Failover, AUnitOfManyPutsWhoseCommitReturnedIsThereWhole) {
  constexpr int kUnit = 50;
  const Leader leader = leader_of("WORK");
  ASSERT_GE(leader.node, 1);
  // Through the leader's node until that dies, then through the others.
  cluster_.use({leader.node});
  // The cluster is touched by this thread alone until it is joined.
  std::thread killer([&] {
    usleep(200 * 1000);
    cluster_.kill_node(leader.node, leader.runtime);
  });
  // At most 90 units: the queue holds 5,000 messages (MAXDEPTH).
  std::map<int, MQLONG> units;  // unit -> the reason of its commit
  int after = 0;                // units committed after the first failure
  int next = 0;  // the unit being put
  // A failure returns, and on_queue connects again after a pause.
  EXPECT_EQ(on_queue("WORK", [&](MQHCONN h, MQHOBJ q) {
    for (MQLONG cc, rc = MQRC_NONE; after < 5 && next < 90; ++next) {
      for (int i = 0; i < kUnit && rc == MQRC_NONE; ++i) {
        char body[32];
        const int length = std::snprintf(body, sizeof body, "U%d-%d", next, i);
        MQMD md = {MQMD_DEFAULT};
        md.Persistence = MQPER_PERSISTENT;
        MQPMO pmo = {MQPMO_DEFAULT};
        pmo.Options = MQPMO_SYNCPOINT;
        MQPUT(h, q, &md, &pmo, length, body, &cc, &rc);
      }
      if (rc == MQRC_NONE) MQCMIT(h, &cc, &rc);
      units[next] = rc;
      after += rc == MQRC_NONE && std::any_of(units.begin(), units.end(), [](const auto& u) { return u.second != MQRC_NONE; });
      if (rc != MQRC_NONE) {
        ++next;
        cluster_.use(mqitest::TestCluster::all_but(leader.node));
        return rc;
      }
    }
    return MQRC_NONE;
  }), MQRC_NONE) << "five units committed after the first that failed";
  killer.join();
  std::map<int, std::multiset<int>> landed;  // unit -> the messages of it that are there
  EXPECT_EQ(drain("WORK", [&](const std::string& body, const MQMD&) {
    int unit = 0, i = 0;
    if (std::sscanf(body.c_str(), "U%d-%d", &unit, &i) == 2) landed[unit].insert(i);
  }), MQRC_NONE);
  int partial = 0, failed = 0;
  for (const auto& [unit, rc] : units) {
    const auto& got = landed[unit];
    if (rc == MQRC_NONE) {
      std::string missing;
      for (int i = 0; i < kUnit; ++i)
        if (!got.count(i)) missing += " " + std::to_string(i);
      EXPECT_EQ(got.size(), static_cast<std::size_t>(kUnit)) << "unit " << unit << " committed, missing" << missing;
      EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), got.size()) << "unit " << unit << ": each message once";
    } else {
      ++failed;
      partial += !got.empty() && got.size() < static_cast<std::size_t>(kUnit);
    }
  }
  EXPECT_GE(failed, 1) << "a commit met the death";
  RecordProperty("units whose commit failed", failed);
  RecordProperty("of those landed in part", partial);
  std::printf("%zu units, %d whose commit failed, %d of those landed in part\n", units.size(), failed, partial);
}

// The limit server works through the node that holds the leader of its request queue, and that
// node dies under it while the credit client (through another node, so that the loss falls on the
// server and on the queue, not on a send of the client, whose failure the client reports and does
// not retry) waits for each answer in turn.
TEST_F(Failover, TheCreditRoadCarriesOnThroughTheLossOfANode) {
  const fs::path config = fs::path(CREDIT_EXAMPLES) / "config" / "limit";
  ASSERT_EQ(vxlink::testing::mqadmin(root_ / "store", {"run", qm_},
                                     vxlink::testing::read_file(config / "limit_queues.mqsc")).exitCode, 0);
  // The working directory of one side: descriptor files, apinit_limit.dat, the transport's file.
  auto lay_out = [&](const std::string& name, const std::string& side) {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(config))
      if (entry.path().filename().string().ends_with("_desc.dat") || entry.path().filename() == "facilities.csv")
        fs::copy_file(entry.path(), dir / entry.path().filename());
    std::ofstream(dir / "apinit_limit.dat") << "[APPS]\nCLIENT=CRD\nSERVER=LIM\nBRANCH=001\nTRANTYP=ISS\n";
    std::string transport = vxlink::testing::read_file(config / ("tpinit_vx_" + side + ".dat"));
    transport.replace(transport.find("QMGR=LIMQM"), 10, "QMGR=" + qm_);
    std::ofstream(dir / "tpinit_vx.dat") << transport;
    const std::string d = dir.string() + "/";
    return std::vector<std::string>{"TPINITFILEDIR=" + d, "TPLOGFILEDIR=" + d};
  };
  const int requests = scale();
  // Known before the road starts, so that the node dies at once when a third is done.
  const int leader = cluster_.leader_of(qm_ + "/LIM_001_ISS_QUE");
  ASSERT_GE(leader, 1) << cluster_.ctl(1, "-q list_queues -p vxlink name leader");
  const int runtime = cluster_.runtime_pid(leader);
  std::vector<int> others = mqitest::TestCluster::all_but(leader), from_leader{leader};
  from_leader.insert(from_leader.end(), others.begin(), others.end());
  others.push_back(leader);
  auto server_env = lay_out("server", "server"), client_env = lay_out("client", "client");
  server_env.push_back("MQI_SERVER=" + cluster_.url(from_leader));
  client_env.push_back("MQI_SERVER=" + cluster_.url(others));
  Running server({CREDIT_SERVER, "--approve-below", "500000", "--facilities", "facilities.csv", "--dead-letter",
                  "LIM_DEAD_LETTER_QUE", "--queue", "ISS", "LIM", "001"},
                 server_env, (root_ / "server").string());
  Running client({CREDIT_CLIENT, "--id", "F", "--count", std::to_string(requests), "--wait", "120", "issue"},
                 client_env, (root_ / "client").string());
  ASSERT_TRUE(pump_until({&client, &server}, [&] { return client.count("response issue ") >= static_cast<std::size_t>(requests / 3); }, 300))
      << client.lines.size();
  ASSERT_NO_FATAL_FAILURE(cluster_.kill_node(leader, runtime));
  const auto killed = std::chrono::steady_clock::now();
  const std::size_t answered_before = client.count("response issue ");
  // A client that ended early has nothing more to say: the checks below tell what went wrong.
  const auto client_ended = [&] { return client.process->ended(); };
  // The time the road stood still: from the node's death to the next answer.
  EXPECT_TRUE(pump_until({&client, &server}, [&] {
    return client.count("response issue ") > answered_before + 1 || client_ended();
  }, 600));
  const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  EXPECT_TRUE(pump_until({&client, &server}, [&] { return client.count("done ") > 0 || client_ended(); }, 600));
  EXPECT_LT(answered_before, static_cast<std::size_t>(requests)) << "the node died before the road's end";
  client.ended = true;
  const int client_exit = client.process->wait(std::chrono::seconds(60)).exitCode;

  // Every request was sent and answered. A request whose server's commit met the node's death
  // comes again (flagged as delivered before) and is answered twice; the second answer may reach
  // the client's queue after later ones. The client takes the next answer as the one of its last
  // request, so from a second answer on it reads one answer ahead of its requests (it reports the
  // mismatch and exits 1), and the answers it did not read stay on its queue.
  std::string odd;
  int sent = 0, answers = 0, mismatched = 0;
  std::map<int, int> answered;  // request number -> answers read
  std::vector<int> in_vain;     // requests whose answer the client waited for in vain
  for (const std::string& l : client.lines) {
    int id = 0, key = 0, status = 0;
    if (l.starts_with("  ") || l.starts_with("mismatch ") || l.starts_with("done ")) continue;
    if (std::sscanf(l.c_str(), "request issue F%d", &id) == 1 && l.ends_with(" 100")) {
      ++sent;
      continue;
    }
    if (std::sscanf(l.c_str(), "response issue F%d 141 CRISSRESP APPROVED key=CRD001F%d", &id, &key) == 2 &&
        key >= 1 && key <= requests) {
      ++answers;
      ++answered[key];
      mismatched += key != id;
      continue;
    }
    if (std::sscanf(l.c_str(), "response issue F%d %d", &id, &status) == 2 && status == tpNOMSG) {
      in_vain.push_back(id);
      continue;
    }
    odd += l + "\n";
  }
  // Rarely, the request the server had taken when its node died stays held by the dead
  // connection: the broker gives back what a dead node's consumers held, but not always. The
  // client then waits in vain for that one answer and goes on. Nothing is lost: once the node is
  // up again and the queue has a new leader, the request comes back and is answered.
  const int in_flight = static_cast<int>(answered_before);
  std::vector<int> held;
  for (int id : in_vain)
    if (!answered.contains(id)) held.push_back(id);
  EXPECT_LE(held.size(), 1u) << "only the request in flight may wait for its node";
  for (int id : held) {
    EXPECT_LE(std::abs(id - in_flight), 3) << "request " << id << " was not in flight when the node died";
    ASSERT_NO_FATAL_FAILURE(cluster_.restart(leader));
    const int leading = cluster_.leader_of(qm_ + "/LIM_001_ISS_QUE");
    ASSERT_GE(leading, 1);
    ASSERT_NO_FATAL_FAILURE(cluster_.app(leading, "stop_app"));
    ASSERT_NO_FATAL_FAILURE(cluster_.app(leading, "start_app"));
    // Its first answer failed with the node: the one that counts is sent (100).
    const std::string answer = "answered F" + std::to_string(id) + " ";
    const auto sent_answer = [&] {
      return std::any_of(server.lines.begin(), server.lines.end(),
                         [&](const std::string& l) { return l.starts_with(answer) && l.ends_with(" 100"); });
    };
    EXPECT_TRUE(pump_until({&server}, sent_answer, 180))
        << "request " << id << " came back when its node returned";
  }
  RecordProperty("held until the node returned", static_cast<int>(held.size()));
  server.process->signal(SIGTERM);
  EXPECT_EQ(server.process->wait(std::chrono::seconds(60)).exitCode, 0);
  for (const std::string& l : server.lines)
    if (!l.starts_with("read ") && !l.starts_with("answered ")) odd += "server: " + l + "\n";
  EXPECT_TRUE(odd.empty()) << odd;
  EXPECT_EQ(sent, requests);
  EXPECT_EQ(answers + static_cast<int>(in_vain.size()), requests);
  // Only requests in flight when the node died are answered twice.
  for (const auto& [key, times] : answered) {
    if (times > 1) {
      EXPECT_LE(std::abs(key - in_flight), 3) << "request " << key << " answered " << times << " times";
    }
  }
  EXPECT_EQ(client_exit, mismatched || !in_vain.empty() ? 1 : 0)
      << "the client fails only when it read an answer twice or waited in vain";
  int unread = 0;
  EXPECT_EQ(drain("CRD_CLNT_PRIM_QUE", [&](const std::string&, const MQMD&) { ++unread; }), MQRC_NONE);
  // Each request the client read no answer for has its answer on the queue.
  EXPECT_GE(static_cast<std::size_t>(unread) + answered.size(), static_cast<std::size_t>(requests))
      << "requests answered: " << answered.size() << ", answers left unread: " << unread;
  RecordProperty("answered twice", unread);
  RecordProperty("stood still ms", static_cast<int>(still.count()));
  std::printf("%d requests answered, %d answered twice, the road stood still %lld ms\n", answers, unread,
              static_cast<long long>(still.count()));
}

}  // namespace
