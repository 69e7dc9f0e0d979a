// What the broker backend builds on top of the broker, beyond the shared conformance suite:
// browsing (the broker has none), selection by CorrelId, and a get whose wait runs out.
#include "tests/mqi/broker_qmgr.hpp"
#include "mqi/core/registry.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class BrokerFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("MQI_TEST_AMQP_URL");
    ASSERT_NE(url, nullptr) << "MQI_TEST_AMQP_URL must name the test broker (scripts/test-broker.sh)";
    setenv("MQI_SERVER", url, 1);
    setenv("MQI_QUIET", "1", 1);
    backend_ = vxlink::mqi::backend_by_name("amqp");
    ASSERT_NE(backend_, nullptr);
    qm_ = "FEATURES" + std::to_string(getpid());
    ASSERT_TRUE(mqitest::make_broker_qmgr(*backend_, qm_, {"Q1"}));
    MQLONG cc, rc;
    MQCONN(qm_.c_str(), &h_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, "Q1");
    MQOPEN(h_, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE, &q_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
  void TearDown() override {
    MQLONG cc, rc;
    if (h_ != MQHC_UNUSABLE_HCONN) MQDISC(&h_, &cc, &rc);
    if (backend_) backend_->remove_qmgr(qm_);
  }

  // An id fills the field, without a terminating zero; a shorter one leaves the rest zero.
  static void set_correl_id(MQMD& md, const char* id) {
    std::memcpy(md.CorrelId, id, std::min(std::strlen(id), sizeof md.CorrelId));
  }
  void put(const char* body, const char* correl_id = "") {
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    set_correl_id(md, correl_id);
    MQLONG cc, rc;
    MQPUT(h_, q_, &md, &pmo, static_cast<MQLONG>(std::strlen(body)), body, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
  // Returns "rc N" or the body, then " (backouts N)" when the message was seen before.
  std::string get(MQLONG options, const char* correl_id = "", MQLONG wait_ms = 0, MQLONG size = 64) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    set_correl_id(md, correl_id);
    gmo.Options = options;
    gmo.WaitInterval = wait_ms;
    char buffer[64];
    MQLONG length = 0, cc, rc;
    MQGET(h_, q_, &md, &gmo, size, buffer, &length, &cc, &rc);
    if (rc != MQRC_NONE) return "rc " + std::to_string(rc);
    std::string text(buffer, static_cast<std::size_t>(length));
    return md.BackoutCount ? text + " (backouts " + std::to_string(md.BackoutCount) + ")" : text;
  }

  vxlink::mqi::Backend* backend_ = nullptr;
  std::string qm_;
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
  MQHOBJ q_ = MQHO_UNUSABLE_HOBJ;
};

TEST_F(BrokerFeatures, BrowseWalksTheQueueWithoutTakingOrCountingAnything) {
  for (const char* body : {"a", "b", "c"}) put(body);
  EXPECT_EQ(get(MQGMO_BROWSE_NEXT), "a") << "a first browse starts at the head";
  EXPECT_EQ(get(MQGMO_BROWSE_NEXT), "b");
  EXPECT_EQ(get(MQGMO_BROWSE_NEXT, "", 0, 0), "rc " + std::to_string(MQRC_TRUNCATED_MSG_FAILED));
  EXPECT_EQ(get(MQGMO_BROWSE_NEXT), "c") << "a cut browse leaves the cursor where it was";
  EXPECT_EQ(get(MQGMO_BROWSE_NEXT), "rc " + std::to_string(MQRC_NO_MSG_AVAILABLE));
  EXPECT_EQ(get(MQGMO_BROWSE_FIRST), "a");
  std::string taken;
  for (int i = 0; i < 3; ++i) taken += get(MQGMO_NO_SYNCPOINT) + ",";
  EXPECT_EQ(taken, "a,b,c,") << "browsing left every message in place, none counted as backed out";
}

TEST_F(BrokerFeatures, SelectionByCorrelIdLeavesTheOthersInOrder) {
  put("first", "X");
  put("wanted", "REPLY.7");
  put("last", "Y");
  EXPECT_EQ(get(MQGMO_SYNCPOINT, "REPLY.7"), "wanted");
  EXPECT_EQ(get(MQGMO_NO_SYNCPOINT, "NONE", 30), "rc " + std::to_string(MQRC_NO_MSG_AVAILABLE));
  MQLONG cc, rc;
  MQBACK(h_, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(get(MQGMO_NO_SYNCPOINT, "REPLY.7"), "wanted (backouts 1)");
  std::string rest = get(MQGMO_NO_SYNCPOINT);
  rest += ',';
  rest += get(MQGMO_NO_SYNCPOINT);
  EXPECT_EQ(rest, "first,last");
}

TEST_F(BrokerFeatures, BackoutOfSeveralGetsRestoresTheirOrder) {
  for (const char* body : {"1", "2", "3", "4"}) put(body);
  std::string taken;
  for (int i = 0; i < 3; ++i) taken += get(MQGMO_SYNCPOINT);
  EXPECT_EQ(taken, "123");
  MQLONG cc, rc;
  MQBACK(h_, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  std::string order;
  for (int i = 0; i < 4; ++i) order += get(MQGMO_NO_SYNCPOINT).substr(0, 1);
  EXPECT_EQ(order, "1234");
}

TEST_F(BrokerFeatures, WaitThatRunsOutGivesNoMessageAndLeavesNothingBehind) {
  EXPECT_EQ(get(MQGMO_WAIT | MQGMO_NO_SYNCPOINT, "", 50), "rc " + std::to_string(MQRC_NO_MSG_AVAILABLE));
  put("after the wait");
  EXPECT_EQ(get(MQGMO_WAIT | MQGMO_SYNCPOINT, "", 1000), "after the wait");
  MQLONG cc, rc;
  MQCMIT(h_, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(get(MQGMO_NO_SYNCPOINT), "rc " + std::to_string(MQRC_NO_MSG_AVAILABLE));
}

}  // namespace
