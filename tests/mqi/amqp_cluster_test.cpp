// The broker backend on a cluster of three nodes (scripts/test-broker.sh cluster): MQI_SERVER names
// them all, a node that is down is passed over at MQCONN, and a connection whose node goes down
// gives 2009 while the next MQCONN goes on through another node, with every committed message
// still there. The queues are classic ones on node 1, which stays up.
#include "broker_qmgr.hpp"
#include "core/registry.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string url = env("MQI_TEST_AMQP_CLUSTER_URL");
    ASSERT_FALSE(url.empty()) << "MQI_TEST_AMQP_CLUSTER_URL must name the test cluster (test-broker.sh cluster)";
    setenv("MQI_PASSWORD_FILE", env("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE").c_str(), 1);
    setenv("MQI_QUIET", "1", 1);
    // amqp://user@h1,h2,h3/vhost
    const std::size_t at = url.find('@') + 1, slash = url.find('/', at);
    prefix_ = url.substr(0, at);
    suffix_ = url.substr(slash);
    for (std::size_t from = at; from < slash;) {
      std::size_t comma = std::min(url.find(',', from), slash);
      nodes_.push_back(url.substr(from, comma - from));
      from = comma + 1;
    }
    ASSERT_EQ(nodes_.size(), 3u);
    for (int i = 1; i <= 3; ++i) ctl_.push_back(env(("MQI_TEST_AMQP_CLUSTER_CTL" + std::to_string(i)).c_str()));

    // The queue manager and its queue live on node 1.
    use({1});
    backend_ = vxlink::mqi::backend_by_name("amqp");
    ASSERT_NE(backend_, nullptr);
    qm_ = "CLUSTER" + std::to_string(getpid());
    ASSERT_TRUE(mqitest::make_broker_qmgr(*backend_, qm_, {"Q1"}));
  }
  void TearDown() override {
    for (int node : std::set<int>(stopped_)) app(node, "start_app");
    if (backend_) {
      use({1});
      backend_->remove_qmgr(qm_);
    }
  }

  // MQI_SERVER with these nodes (1 to 3), in this order.
  void use(const std::vector<int>& order) {
    std::string hosts;
    for (int node : order) hosts += (hosts.empty() ? "" : ",") + nodes_[node - 1];
    setenv("MQI_SERVER", (prefix_ + hosts + suffix_).c_str(), 1);
  }
  void app(int node, const char* action) {
    std::string command = ctl_[node - 1] + " " + action + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (std::strcmp(action, "stop_app") == 0) stopped_.insert(node);
    else stopped_.erase(node);
  }

  MQLONG connect(MQHCONN& h, MQHOBJ& q) {
    MQLONG cc, rc;
    MQCONN(qm_.c_str(), &h, &cc, &rc);
    if (rc != MQRC_NONE) return rc;
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, "Q1");
    MQOPEN(h, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &q, &cc, &rc);
    return rc;
  }
  MQLONG put_committed(MQHCONN h, MQHOBJ q, const char* body) {
    MQMD md = {MQMD_DEFAULT};
    md.Persistence = MQPER_PERSISTENT;
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(h, q, &md, &pmo, static_cast<MQLONG>(std::strlen(body)), body, &cc, &rc);
    if (rc == MQRC_NONE) MQCMIT(h, &cc, &rc);
    return rc;
  }
  // The body, or "rc N".
  std::string get(MQHCONN h, MQHOBJ q) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_NO_SYNCPOINT;
    char buffer[64];
    MQLONG length = 0, cc, rc;
    MQGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    return rc == MQRC_NONE ? std::string(buffer, static_cast<std::size_t>(length)) : "rc " + std::to_string(rc);
  }

  vxlink::mqi::Backend* backend_ = nullptr;
  std::string qm_, prefix_, suffix_;
  std::vector<std::string> nodes_, ctl_;
  std::set<int> stopped_;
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

}  // namespace
