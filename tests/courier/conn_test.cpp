#include <cstring>
#include <sys/stat.h>

#include <string>

#include "tests/courier/fixture.hpp"
#include "courier/log.hpp"

namespace {

using namespace courier_test;
using vxlink::courier::tpConn;

using Connection = CourierTest;

TEST(ConnectionState, IsZeroBeforeTheFirstInitialization) {
  if (tpGetConnState() != TP_CONN_NEVER) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
  EXPECT_EQ(tpGetConnState(), TP_CONN_NEVER);
}

// One full run, with the log moving to the configured file: both files byte for byte apart from
// time stamps, the temporary directory and the date.
TEST_F(Connection, GoldenLogOfAFullRun) {
  copy_init("tpinit_full.dat");
  fs::create_directories(dir() / "Logs" / "Run");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_INITIALIZED);
  EXPECT_EQ(tpExitConn(), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);

  EXPECT_EQ(normalised(daily_log()), read_file(fs::path(COURIER_TEST_DATA) / "golden_daily.log"));
  EXPECT_EQ(normalised(read_file(dir() / "Logs" / "Run" / "Courier.Log")),
            read_file(fs::path(COURIER_TEST_DATA) / "golden_configured.log"));
}

TEST_F(Connection, DefaultsAfterInitialization) {
  write_init(kQueueManager);
  std::memset(&tpConn.last.inHeader, 'Z', sizeof tpConn.last.inHeader);  // a header left from before
  ASSERT_EQ(tpInitConn(), tpSUCCESS);  // no primary queue: nothing to open
  struct Member { const char* name; std::int32_t value; std::int32_t expected; };
  const Member members[] = {
      {"vendor", tpConn.settings.vendor, 889},
      {"maxMsgSize", tpConn.maxMsgSize, 64024},
      {"priority", tpConn.next.priority, 0},
      {"delivery", tpConn.next.delivery, 1},
      {"putTimeOut", tpConn.next.putTimeOut, 600},
      {"msgType", tpConn.next.msgType, 900},
      {"msgSize", tpConn.next.msgSize, 0},
      {"logLevel", tpConn.log.logLevel, -1},
      {"alertLevel", tpConn.settings.alertLevel, -1},
      {"threshold", tpConn.settings.threshold, 500},
      {"quePollIncrement", tpConn.settings.quePollIncrement, 50},
      {"statsIncrement", tpConn.settings.statsIncrement, 20},
      {"queueOpened", tpConn.queueOpened, 0},
      {"monitorQueueOpen", tpConn.monitor.monitorQueueOpen, 0},
      {"sendBuffer", static_cast<std::int32_t>(tpConn.msgSendBuffer.size()), 64024},
      {"recBuffer", static_cast<std::int32_t>(tpConn.msgRecBuffer.size()), 64024},
  };
  for (const Member& m : members) EXPECT_EQ(m.value, m.expected) << m.name;
  EXPECT_STREQ(tpConn.settings.registered, "N");
  EXPECT_STREQ(tpConn.settings.alerts, "N");
  EXPECT_STREQ(tpConn.settings.monitorQueues, "N");
  EXPECT_STREQ(tpConn.settings.initFileName, "tpinit_vx.dat");
  EXPECT_EQ(tpConn.InfoMQS.queues[63].slotType, -1);

  const vxHeader& out = tpConn.next.outHeader;
  EXPECT_STREQ(out.vxVersion, "02.00");
  EXPECT_STREQ(out.vxInterface, "API02.00");
  EXPECT_STREQ(out.vxInterVers, "02.00");
  EXPECT_STREQ(out.vxMsgFormat, "NONE");
  EXPECT_STREQ(out.vxMsgFrmtVersion, "00000");
  EXPECT_STREQ(out.vxInterMsgKey, "00000");
  const vxHeader& in = tpConn.last.inHeader;
  for (const char* field : {in.vxVersion, in.vxInterface, in.vxInterVers, in.vxMsgFormat, in.vxMsgFrmtVersion,
                            in.vxInterMsgKey})
    EXPECT_EQ(field[0], '\0') << field - reinterpret_cast<const char*>(&in);

  EXPECT_EQ(tpExitConn(), tpSUCCESS);
  EXPECT_TRUE(tpConn.msgSendBuffer.empty());
  EXPECT_TRUE(tpConn.msgRecBuffer.empty());
  EXPECT_EQ(tpConn.log.logFile, nullptr);
}

TEST_F(Connection, InitHeaderResetsTheOutgoingHeaderOnly) {
  write_init(std::string(kQueueManager) + "[VERSION]\nVXVERSION=01.50\n");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_STREQ(tpConn.next.outHeader.vxVersion, "01.50");
  tpConn.next.priority = 1;
  EXPECT_EQ(tpInitHeader(), tpSUCCESS);
  EXPECT_STREQ(tpConn.next.outHeader.vxVersion, "02.00");
  EXPECT_STREQ(tpConn.next.outHeader.vxMsgFormat, "XML");
  EXPECT_STREQ(tpConn.next.outHeader.vxMsgFrmtVersion, "00.00");
  EXPECT_STREQ(tpConn.next.outHeader.vxInterMsgKey, "00000");
  EXPECT_EQ(tpConn.next.priority, 1);
}

TEST_F(Connection, SecondInitializationIsRefusedAndChangesNothing) {
  write_init("[LOCAL_QUEUES]\nQMGR=qm1\n");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  tpConn.next.msgSize = 42;
  const std::string before = daily_log();
  EXPECT_EQ(tpInitConn(), tpALREADYINIT);
  EXPECT_EQ(tpConn.next.msgSize, 42);
  // The warning is filtered at the default level: the log is unchanged too.
  EXPECT_EQ(daily_log(), before);
  tpConn.log.logLevel = 2;
  EXPECT_EQ(tpInitConn(), tpALREADYINIT);
  // The first entry written after the log was reopened brings the banner of that opening.
  const std::string banner = "\n+------------------------------------------------+"
                             "\n|               Courierline Startup             |"
                             "\n|               Www Mmm dd hh:mm:ss              |"
                             "\n+------------------------------------------------+";
  EXPECT_EQ(normalised(daily_log()), normalised(before) + banner + "\n[Www Mmm dd hh:mm:ss" +
                                         log_entry("tpInitConn", "W:C", "Attempt to reload the tpConn data structure"));
}

TEST_F(Connection, EveryRunOfTheDayStartsItsOwnBanner) {
  write_init(kQueueManager);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
    tpExitConn();
  }
  const std::string log = daily_log();
  EXPECT_TRUE(log.starts_with("\n+---"));
  EXPECT_EQ(log.find("Courierline Startup", log.find("Courierline Startup") + 1) != std::string::npos, true);
  EXPECT_FALSE(log.ends_with("\n"));
}

TEST_F(Connection, FailuresLeaveTheStateInitializedUntilExit) {
  struct Case { const char* log_dir; bool with_file; std::int32_t status; };
  const Case cases[] = {
      {nullptr, false, tpFAILURE},          // initialization file missing
      {"/nonexistent/dir", true, tpOPENFAIL},  // log cannot be opened
  };
  for (const Case& c : cases) {
    if (c.with_file) write_init("");
    if (c.log_dir) setenv("TPLOGFILEDIR", c.log_dir, 1);
    vxlink::testing::StdoutCapture capture;
    EXPECT_EQ(tpInitConn(), c.status);
    const std::string printed = capture.text();
    EXPECT_EQ(tpGetConnState(), TP_CONN_INITIALIZED);
    EXPECT_EQ(tpInitConn(), tpALREADYINIT);
    EXPECT_EQ(tpExitConn(), tpFAILURE);
    EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
    if (c.status == tpOPENFAIL) {
      EXPECT_NE(printed.find("Failed to Open Log File:[/nonexistent/dir/VX"), std::string::npos) << printed;
    }
    setenv("TPLOGFILEDIR", dir().c_str(), 1);
  }
}

// Files planted where the transport looks are not taken: a daily log that is a symbolic link is
// not followed (its target stays as it was), and an initialization file that is a FIFO or a
// device is refused at once instead of hanging the start. A log the start makes is 0640.
TEST_F(Connection, PlantedFilesAreRefused) {
  write_init(kQueueManager);
  const fs::path log = dir() / vxlink::courier::daily_log_name(vxlink::courier::local_now());
  write_file(dir() / "precious", "precious\n");
  fs::create_symlink(dir() / "precious", log);
  {
    vxlink::testing::StdoutCapture quiet;  // the log's lines, with no log to go to
    EXPECT_EQ(tpInitConn(), tpOPENFAIL);
  }
  tpExitConn();
  EXPECT_EQ(read_file(dir() / "precious"), "precious\n");
  fs::remove(log);

  ASSERT_EQ(mkfifo((dir() / "fifo.dat").c_str(), 0600), 0);
  struct Case { const char* dir; const char* name; };
  const std::string here = dir().string() + "/";
  for (const Case& c : {Case{here.c_str(), "fifo.dat"}, Case{"/dev/", "zero"}}) {
    setenv("TPINITFILEDIR", c.dir, 1);
    setenv("TPINITFILENAME", c.name, 1);
    EXPECT_EQ(tpInitConn(), tpFAILURE) << c.name;
    tpExitConn();
    EXPECT_NE(daily_log().find(std::string("Failed to Open Init File:[") + c.dir + c.name + "] for READ"),
              std::string::npos);
  }
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace

namespace {

// The connection ends with the last of the users holding it; each name holds it once.
TEST_F(Connection, TheLastUserToReleaseEndsTheConnection) {
  EXPECT_EQ(tpHoldConn("quotefeed"), tpFAILURE);  // nothing to hold yet
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  const std::string longest(TP_USER_NAME_SIZE - 1, 'u');
  const std::string tooLong = longest + "u";
  for (const char* refused : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    EXPECT_EQ(tpHoldConn(refused), tpBADPARAM) << (refused ? refused : "NULL");
  }
  EXPECT_EQ(tpReleaseConn(nullptr), tpBADPARAM);
  ASSERT_EQ(tpHoldConn("quotefeed"), tpSUCCESS);
  ASSERT_EQ(tpHoldConn("quotefeed"), tpSUCCESS);  // still one hold
  ASSERT_EQ(tpHoldConn(longest.c_str()), tpSUCCESS);
  for (int user = 2; user < TP_CONN_USERS; ++user) ASSERT_EQ(tpHoldConn(std::to_string(user).c_str()), tpSUCCESS);
  EXPECT_EQ(tpHoldConn("one too many"), tpNOSLOT);
  for (int user = 2; user < TP_CONN_USERS; ++user) ASSERT_EQ(tpReleaseConn(std::to_string(user).c_str()), tpSUCCESS);
  EXPECT_EQ(tpReleaseConn("quotefeed"), tpSUCCESS);
  EXPECT_EQ(tpReleaseConn("never held it"), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_INITIALIZED);
  EXPECT_EQ(tpReleaseConn(longest.c_str()), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
  EXPECT_TRUE(tpConn.msgSendBuffer.empty());

  // tpExitConn ends every hold: after a new start, one release ends the connection.
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  ASSERT_EQ(tpHoldConn("creditgate"), tpSUCCESS);
  ASSERT_EQ(tpExitConn(), tpSUCCESS);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_EQ(tpReleaseConn("quotefeed"), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
}

}  // namespace
