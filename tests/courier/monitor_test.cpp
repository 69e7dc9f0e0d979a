// The monitor feeds against a real queue manager: alert records for log lines, statistics records
// for the per-queue counts, and the depth watch, read back from the alert queue.
#include <string>
#include <utility>
#include <vector>

#include "fieldmap.h"
#include "tests/courier/fixture.hpp"
#include "tests/courier/raw_queue.hpp"

namespace {

using namespace courier_test;
using vxlink::courier::tpConn;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Continues the queue section that kQueueManager leaves open, so it must follow that text
// directly. FX_IN, FX_OUT and GHOST take slots 1 to 3. What a test appends has to open its own
// section, and a key given again there replaces the value set here.
constexpr char kMonitorSettings[] =
    "PRIMQUEUE=fx_in\nQUEUE=fx_out\nQUEUE=ghost\n"
    "[MONITORFLAGS]\nALERTS=Y\nALERTQUE=MON_ALERT_QUE\n"
    "[MONITORDATA]\nLOCATION=LON\nSERVERID=SRV0001\nSERVERNAME=ratehost\n";

// Gives the tests a connection with monitoring switched on, a way to send to their own primary
// queue, and the alert queue's records parsed into name and value pairs.
class Monitor : public CourierTest {
 protected:
  // Initializes with the common settings plus the test's own. Reading the records comes last
  // because the steps before it may raise alerts, which would otherwise be counted by the test.
  void init(const std::string& extra) {
    write_init(std::string(kQueueManager) + kMonitorSettings + extra);
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
    reopen_primary_for_output();
    records();  // the alerts of the initialization itself
  }
  // The primary queue, slot 1, opened once more for output and input, so that the tests can put
  // messages for themselves to read.
  static void reopen_primary_for_output() {
    int32_t slot = 0;
    ASSERT_EQ(tpOpenQ(5, "FX_IN", &slot, 3, 0, 0), tpSUCCESS);
    // An ASSERT in a helper leaves only that helper; the calling test goes on and reports its own
    // failures.
    ASSERT_EQ(slot, 1);
  }
  // The records on the alert queue, oldest first, with their header interface checked.
  std::vector<Fields> records() {
    RawQueue alerts("MON_ALERT_QUE", MQOO_INPUT_SHARED);
    std::vector<Fields> found;
    MQMD md = {MQMD_DEFAULT};
    // MQGET writes the message's identifiers into the descriptor, and by default they select the
    // next message. A fresh descriptor in each round asks for any message.
    for (std::string data; alerts.get(md, data) == MQRC_NONE; md = MQMD{MQMD_DEFAULT}) {
      // The interface name begins at byte 6 of the header.
      EXPECT_EQ(std::string(data.data() + 6, 5), "VXMON");
      // The closing NUL is part of the message, so the parser can be given the body as a C string.
      EXPECT_EQ(data.back(), '\0');
      dmStartParse(data.c_str() + VX_HEADER_SIZE);
      dmParseMsg();
      // Carries the position from one field to the next and must start zeroed for every record.
      char state[DM_STATE_SIZE] = {};
      char name[64], value[212];
      Fields fields;
      while (dmGetNextField(state, name, value) == DM_SUCCESS) fields.emplace_back(name, value);
      dmEndParse();
      found.push_back(fields);
    }
    return found;
  }
  // Returns the first field of that name. The marker keeps a field that is not there apart from
  // one that is there but empty.
  static std::string field(const Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return "<absent>";
  }
  // Sets the size once for all the sends, as the library takes the body's length from tpConn.
  static void send(int32_t slot, const std::string& body, int times = 1) {
    tpSetMsgSize(static_cast<int32_t>(body.size()));
    for (int i = 0; i < times; ++i) ASSERT_EQ(tpSendMsg(slot, body.c_str(), 0, 0, 0), tpSUCCESS);
  }
};

TEST_F(Monitor, LogLinesBecomeAlertsByLevelWithTheirFieldsInOrder) {
  // This LOGLEVEL sits in MONITORFLAGS and so sets the level for alerts, not the one for the log.
  // At 0 the information and the warning below raise nothing, which leaves two records from four
  // calls.
  init("[MONITORFLAGS]\nLOGLEVEL=0\n");
  tpLogInfo("rate feed stopped", "apfxrate", 0, 0, 0, 0, 0);
  tpLogInfo("just information", "apfxrate", 1, 1, 0, 0, 0);
  tpLogInfo("a warning", "apfxrate", 2, 1, 0, 0, 0);
  // The depth record takes its QUEDEPTH from this field and not from the text.
  tpConn.monitor.lastDepth = 612;
  // A text of 100 characters arrives in the record cut to 80.
  tpLogInfo(std::string(100, 'd').c_str(), "tpQueDepth", 4, 4, 0, 0, 0);
  const auto got = records();
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::string> names;
  for (const auto& [n, v] : got[0]) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"MSGTYP", "LOCATION", "SERVICE", "INTERFACE", "INTRVERS", "SENDER",
                                              "SERVERID", "VENDOR", "DATE", "TIME", "ACTION", "TEXT"}));
  struct Expect { const char* name; std::string first; std::string second; };
  const Expect expected[] = {
      {"MSGTYP", "ALE", "ALQ"},          {"LOCATION", "LON", "LON"},   {"SERVICE", "apfxrate", "tpQueDepth"},
      {"INTERFACE", "VXMON", "VXMON"},   {"INTRVERS", "02.00", "02.00"}, {"SENDER", "RATEHOST", "RATEHOST"},
      {"SERVERID", "SRV0001", "SRV0001"}, {"VENDOR", "MQS", "MQS"},     {"ACTION", "0", "4"},
      {"TEXT", "rate feed stopped", std::string(80, 'd')}, {"QUEDEPTH", "<absent>", "612"},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(field(got[0], e.name), e.first) << e.name;
    EXPECT_EQ(field(got[1], e.name), e.second) << e.name;
  }
  // The date and time change from run to run, so only their width is compared.
  EXPECT_EQ(field(got[0], "DATE").size(), 8u);
  EXPECT_EQ(field(got[0], "TIME").size(), 8u);
}

TEST_F(Monitor, AnAlertLeavesTheCallersMessageAsItWas) {
  init("[MONITORFLAGS]\nLOGLEVEL=2\n");
  // Gives the state an alert might overwrite recognisable values, which are compared afterwards.
  tpSetMsgSize(500);
  tpSetPriority(1);
  tpSetDelivery(0);
  tpSetHdrInterface("MYAPP");
  std::memset(tpConn.msgSendBuffer.data(), 'm', 600);
  const vxHeader header = tpConn.next.outHeader;
  tpLogInfo("something happened", "myapp", 1, 1, 0, 0, 0);
  // At alert level 2 even an information entry raises a record, so the comparisons below follow a
  // real put.
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(tpConn.next.msgSize, 500);
  EXPECT_EQ(tpConn.next.priority, 1);
  EXPECT_EQ(tpConn.next.delivery, 0);
  EXPECT_EQ(tpConn.next.msgType, 900);
  EXPECT_EQ(std::memcmp(&tpConn.next.outHeader, &header, sizeof header), 0);
  EXPECT_EQ(std::string(tpConn.msgSendBuffer.data(), 600), std::string(600, 'm'));
  EXPECT_EQ(tpConn.monitor.alertInProgress, 0);
}

// A record put for a log line must not log lines of its own (each would raise one more alert); a
// statistics record's put logs its lines like any other.
TEST_F(Monitor, OnlyTheStatisticsPutLogsItsOwnLines) {
  init("[LOGGING]\nLOGLEVEL=2\n[STATISTICS]\nSENDSTATS=Y\nINCREMENT=1\n");
  // Two sends are needed: a report is due when the count is above the increment, and 1 is not
  // above 1.
  send(1, "rate to myself", 2);
  std::size_t statistics = 0, alerts = 0;
  // The conditional picks which of the two counters is increased.
  for (const Fields& record : records()) ++(field(record, "MSGTYP") == "STM" ? statistics : alerts);
  EXPECT_EQ(statistics, 1u);
  EXPECT_GE(alerts, 2u);
  const std::string log = daily_log();
  const std::string put = "Successfully send msg to Queue:[MON_ALERT_QUE]";
  const std::size_t first = log.find(put);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(put, first + 1), std::string::npos) << "the alerts' puts wrote lines";
}

TEST_F(Monitor, AnAlertQueueThatCannotOpenIsRetriedAndLaterAlertsStillFlow) {
  // The second ALERTQUE replaces the first and names a queue that is not defined until later in
  // the test.
  write_init(std::string(kQueueManager) + kMonitorSettings + "[MONITORFLAGS]\nALERTQUE=LATE_ALERTS\n");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  // The entry reaches the log, but the call returns the failure of its alert.
  EXPECT_EQ(tpLogInfo("first", "myapp", 0, 0, 0, 0, 0), tpFAILURE);
  EXPECT_EQ(tpLogInfo("second", "myapp", 0, 0, 0, 0, 0), tpFAILURE);
  const std::string log = daily_log();
  const std::string line = log_entry("tpSendAlert", "W:C", "Monitor Alert - tpOpenQ failed with unknown status:[-205]");
  // The second search starts behind the first match, so it succeeds only if the line is there
  // twice.
  EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos) << "one line per attempt";
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", "QM1"}, "DEFINE QLOCAL(LATE_ALERTS)\n").exitCode, 0);
  EXPECT_EQ(tpLogInfo("third", "myapp", 0, 0, 0, 0, 0), tpSUCCESS);
  RawQueue alerts("LATE_ALERTS", MQOO_INPUT_SHARED);
  MQMD md = {MQMD_DEFAULT};
  std::string data;
  EXPECT_EQ(alerts.get(md, data), MQRC_NONE);
  // The first record on the new queue is the third text: alerts that failed before were not kept
  // for later.
  EXPECT_NE(data.find("third"), std::string::npos);
}

TEST_F(Monitor, CountsAreReportedPastTheIncrementAndAtExit) {
  init("[STATISTICS]\nSENDSTATS=Y\nRCVSTATS=Y\nINCREMENT=20\n");
  tpConn.settings.alerts[0] = 'N';  // statistics alone
  tpSetHdrInterface("FXRAT");
  // 21 sends pass the increment of 20 by one, which triggers a report and sets the count back to
  // 0.
  send(1, "rate to myself", 21);
  EXPECT_EQ(tpConn.InfoMQS.queues[1].sent, 0);
  static char body[TP_MAX_MSG_SIZE];
  for (int i = 0; i < 21; ++i) ASSERT_EQ(tpReceiveMsg(1, 1, body, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpConn.InfoMQS.queues[1].received, 0);
  // Seven stays under the increment, so these are reported only by tpExitConn.
  send(1, "seven more", 7);
  auto got = records();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(field(got[0], "MSGTYP"), "STM");
  EXPECT_EQ(field(got[0], "SNDSTAT"), "21");
  EXPECT_EQ(field(got[0], "SNDSERV"), "FXRAT");
  EXPECT_EQ(field(got[1], "RCVSTAT"), "21");
  // The receiving side names the interface found in the header of the messages it read.
  EXPECT_EQ(field(got[1], "RCVSERV"), "FXRAT");
  EXPECT_EQ(field(got[1], "LOCATION"), "LON");
  // At exit the rest is reported; the alert queue's own puts never are.
  ASSERT_GT(tpConn.InfoMQS.queues[50].sent, 0);
  EXPECT_EQ(tpExitConn(), tpSUCCESS);
  got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(field(got[0], "SNDSTAT"), "7");
  EXPECT_EQ(field(got[0], "SNDSERV"), "");
}

TEST_F(Monitor, AFailedReportFailsTheSendOnlyWithReturnStatus) {
  for (const bool retStatus : {false, true}) {
    SCOPED_TRACE(retStatus);
    write_init(std::string(kQueueManager) + kMonitorSettings +
               "[MONITORFLAGS]\nALERTQUE=NO_SUCH_QUEUE\n[STATISTICS]\nSENDSTATS=Y\n" + "INCREMENT=1\n" +
               (retStatus ? "RETSTATUS=Y\n" : ""));
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
    reopen_primary_for_output();
    tpConn.settings.alerts[0] = 'N';  // statistics alone
    tpSetMsgSize(4);
    // The first send brings the count to 1, which is not past the increment, so no report is tried
    // and both rounds succeed.
    EXPECT_EQ(tpSendMsg(1, "rate", 0, 0, 0), tpSUCCESS);
    EXPECT_EQ(tpSendMsg(1, "rate", 0, 0, 0), retStatus ? tpFAILURE : tpSUCCESS);
    // Without RETSTATUS the count is cleared although the report failed; with it the count stays
    // at 2.
    EXPECT_EQ(tpConn.InfoMQS.queues[1].sent, retStatus ? 2 : 0);
    // The marker must be cleared on the failing path too.
    EXPECT_EQ(tpConn.monitor.statsInProgress, 0);
    EXPECT_NE(daily_log().find("Monitor Stats - tpOpenQ failed with unknown status:[-205]"), std::string::npos);
    tpExitConn();
  }
}

TEST_F(Monitor, DepthThroughBagsAndTheWatchOfReads) {
  init("[LOGGING]\nLOGLEVEL=2\n[QUEMON]\nMONQUE=Y\nTHRESHOLD=1\nQUEPOLLINCR=1\n");
  tpConn.settings.alerts[0] = 'N';
  send(1, "queued message", 5);
  EXPECT_EQ(tpGetQueDepth(1), 5);
  // -1 stands for a depth that could not be found out, so it cannot be mistaken for an empty
  // queue.
  EXPECT_EQ(tpGetQueDepth(3), -1);  // GHOST is named by the file but not defined
  static char body[TP_MAX_MSG_SIZE];
  // The second and fourth reads poll: depth 3 and then 1 against the threshold of 1.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tpReceiveMsg(1, 1, body, 0, 0, 0), tpSUCCESS);
  // Messages held by another unit of work cannot be read.
  {
    RawQueue holder("FX_IN", MQOO_INPUT_SHARED | MQOO_OUTPUT);
    for (int i = 0; i < 3; ++i) holder.put("held", MQPER_PERSISTENT);
    MQLONG cc = 0, rc = 0;
    MQHCONN other = 0;
    MQCONN("QM1", &other, &cc, &rc);
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, "FX_IN");
    MQHOBJ hobj = 0;
    MQOPEN(other, &od, MQOO_INPUT_SHARED, &hobj, &cc, &rc);
    // One message is left from the five sent and three were added, so four gets under syncpoint
    // hold everything on the queue.
    for (int i = 0; i < 4; ++i) {
      MQMD md = {MQMD_DEFAULT};
      MQGMO gmo = {MQGMO_DEFAULT};
      gmo.Options = MQGMO_SYNCPOINT;
      char data[256];
      MQLONG length = 0;
      MQGET(other, hobj, &md, &gmo, sizeof data, data, &length, &cc, &rc);
    }
    EXPECT_EQ(tpReceiveMsg(1, 1, body, 0, 0, 0), tpNOMSG);
    // Two empty reads are made because only the second one passes the poll increment, which is why
    // the log has a single entry for them.
    EXPECT_EQ(tpReceiveMsg(1, 1, body, 0, 0, 0), tpNOMSG);
    // Backs out before disconnecting, because a normal MQDISC would commit the gets and remove the
    // messages.
    MQBACK(other, &cc, &rc);
    MQDISC(&other, &cc, &rc);
  }
  const std::string log = daily_log();
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // After two reads 5 - 2 = 3 messages remain, above the threshold of 1. After four reads 1
  // remains, which is not above it, so that poll logs plain information about the depth.
  EXPECT_EQ(count(log_entry("tpQueDepth", "Q:C", "Queue depth of 3 has exceeded threshold of 1")), 1u);
  EXPECT_EQ(count(log_entry("tpQueDepth", "Q:C", "Queue depth is 1")), 1u);
  EXPECT_EQ(count(log_entry("tpQueDepth", "E:C", "Messages found in destination que file, unable to read")), 1u);
  EXPECT_EQ(count("Error returned by the command server: Completion Code = 2 :Reason = 2085"), 1u);
}

}  // namespace
