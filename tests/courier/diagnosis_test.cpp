// The line after a failed connect or open, and the switch that keeps the size setters' traces off
// standard output.
#include <string>

#include "courier/diagnosis.hpp"
#include "tests/courier/fixture.hpp"

namespace {

using namespace courier_test;

using Diagnosis = CourierTest;

// Each failure keeps its own line and is followed by one that names the reason's text, the queue
// manager and where the client looked for it.
TEST_F(Diagnosis, FailedConnectAndOpenNameReasonQueueManagerAndStore) {
  struct Case {
    const char* init;
    const char* qmgr;
    const char* failure;
    const char* reason;
  };
  const Case cases[] = {
      {"[LOCAL_QUEUES]\nQMGR=NOSUCHQM\n", "NOSUCHQM", "Connection to MQSeries NOSUCHQM Failed with reason 2059\n",
       "Reason 2059:[queue manager not available]"},
      {"[LOCAL_QUEUES]\nQMGR=QM1\nPRIMQUEUE=NOT_DEFINED\n", "QM1",
       "PRIMQ NOT_DEFINED could not be opened, failed with reason 2085", "Reason 2085:[unknown object name]"},
  };
  std::size_t from = 0;  // the runs share the daily log
  for (const Case& c : cases) {
    write_init(c.init);
    EXPECT_EQ(tpInitConn(), tpFAILURE) << c.init;
    tpExitConn();
    const std::string log = daily_log();
    const std::size_t failure = log.find(c.failure, from);
    ASSERT_NE(failure, std::string::npos) << log;
    const std::string context = std::string(c.reason) + " Queue manager:[" + c.qmgr + "] Store:[" +
                                store().string() + "/" + c.qmgr + "]";
    // The text of the entry right after the failure's own.
    const std::size_t next_text = log.find("\n\t[", failure);
    ASSERT_NE(next_text, std::string::npos) << log;
    EXPECT_EQ(log.substr(next_text + 3, context.size() + 1), context + "]") << log;
    from = log.size();
  }
}

TEST(StoreLocation, BrokerPasswordsAreMaskedAndTheStoreDefaultsLikeTheClient) {
  setenv("MQI_SERVER", "amqps://teller:s3cret@mq.example.net:5671/backoffice", 1);
  EXPECT_EQ(vxlink::courier::store_location("QM1"), "amqps://teller:****@mq.example.net:5671/backoffice");
  setenv("MQI_SERVER", "amqp://teller@mq.example.net/", 1);
  EXPECT_EQ(vxlink::courier::store_location("QM1"), "amqp://teller@mq.example.net/");
  unsetenv("MQI_SERVER");
  unsetenv("MQI_STORE_DIR");
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(vxlink::courier::store_location("QM1"), "/srv/state/mqi/QM1");
  unsetenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(vxlink::courier::store_location("QM1"), std::string(home ? home : ".") + "/.local/state/mqi/QM1");
}

TEST_F(Diagnosis, QuietSizeSettersLogButPrintNothing) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  for (const char* quiet : {"1", "0"}) {
    setenv("TPQUIET", quiet, 1);
    vxlink::testing::StdoutCapture capture;
    tpSetMaxMsgSize(2360);
    tpSetMsgSize(100);
    const std::string printed = capture.text();
    if (quiet[0] == '1') EXPECT_EQ(printed, "");
    else EXPECT_NE(printed.find("Setting msg size iMsgSize = 100"), std::string::npos) << printed;
  }
  unsetenv("TPQUIET");
  EXPECT_NE(daily_log().find("Setting msg size iMaxMsgSize = 2360"), std::string::npos);
}

}  // namespace
