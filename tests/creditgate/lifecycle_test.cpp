// Attach and detach of every role, the destination queue table and reconnection, against a real
// queue manager.
#include <gtest/gtest.h>

#include <string>

#include "tests/creditgate/fixture.hpp"
#include "creditgate/operations/lifecycle.hpp"

namespace creditgate_test {
namespace {

class LifecycleTest : public LimitQueueTest {
 protected:
  // What the operations do before attaching: the settings from the init file.
  void SetUp() override {
    LimitQueueTest::SetUp();
    ASSERT_EQ(cg::read_limit_init(), tpSUCCESS);
  }
};

struct AttachCase {
  const char* role;
  std::int32_t (*attach)(const char*);
  const char* name;
  const char* primaryQueue;
  cg::DescTable loaded;     // a table of the role
  cg::DescTable notLoaded;  // a table of another role
  const char* tag;
  const char* newText;
};

std::int32_t client(const char* name) { return apbsInitLimitClient(name, 0); }

const AttachCase kAttaches[] = {
    {"credit client", client, "CRD", "CRD_CLNT_PRIM_QUE", cg::DescTable::crIss, cg::DescTable::ibsFacilityIss,
     "apbsInitLimitClient", "Initialization to VX successfull."},
    {"IBS client", client, "LQI", "LQI_CLNT_PRIM_QUE", cg::DescTable::ibsFacilityOut, cg::DescTable::crIss,
     "apbsInitLimitClient", "Initialization to VX successfull."},
    {"client name cut to 7", client, "LQIXXXXXYZ", "LQIXXXX_CLNT_PRIM_QUE", cg::DescTable::crIss,
     cg::DescTable::ibsFacilityIss, "apbsInitLimitClient", "Initialization to VX successfull."},
    {"limit server", apbsInitLimitServer, "LIM", "LIM_001_LIM_PRIM_QUE", cg::DescTable::tResp, cg::DescTable::crIss,
     "apbsInitLimitServer", "Initialization to VX successfully completed."},
    {"IBS receiver", apInitIBSReceiver, "IBS", "IBS_001_LIMIT_PRIM_QUE", cg::DescTable::facAmdRcv,
     cg::DescTable::qResp, "apInitIBSReceiver", "Initialization to VX successfull."},
};

TEST_F(LifecycleTest, EveryRoleAttachesItsPrimaryQueueAndTables) {
  for (const AttachCase& c : kAttaches) {
    SCOPED_TRACE(c.role);
    if (std::string(c.name) == "LQIXXXXXYZ") {
      ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", "QM1"}, "DEFINE QLOCAL(LQIXXXX_CLNT_PRIM_QUE)\n").exitCode, 0);
    }
    clear_library_state();
    ASSERT_EQ(cg::read_limit_init(), tpSUCCESS);
    ASSERT_EQ(c.attach(c.name), tpSUCCESS);
    cg::limState.initialized = cg::kAttached;
    EXPECT_GT(cg::limState.primaryQueue, 0);
    EXPECT_FALSE(slot_names(c.loaded).front().empty());
    EXPECT_TRUE(slot_names(c.notLoaded).front().empty());
    // The primary queue is the one read: a message put there arrives.
    ASSERT_EQ(vxlink::testing::mqadmin(store(), {"put", "QM1", c.primaryQueue, "hello"}).exitCode, 0);
    char body[LIM_MSG_SIZE] = {};
    EXPECT_EQ(tpReceiveMsg(cg::limState.primaryQueue, 0, body, 0, 0, 0), tpBUFFERFAIL);  // no header: not ours
    const std::string log = daily_log();
    EXPECT_NE(log.find(entry(c.tag, 'I', 'C', c.newText)), std::string::npos) << log;
    // A second attach finds the transport connected and opens nothing more.
    EXPECT_EQ(c.attach(c.name), tpSUCCESS);
    EXPECT_NE(daily_log().find(entry(c.tag, 'I', 'C', "Initialization to VX already completed.")), std::string::npos);
    EXPECT_EQ(apbsExitLimitServer(LIM_EXIT_NORMAL), tpSUCCESS);
    EXPECT_EQ(cg::limState.initialized, 0);
    EXPECT_NE(tpGetConnState(), cg::kAttached);
  }
}

TEST_F(LifecycleTest, AttachFailures) {
  // A primary queue the queue manager does not have.
  EXPECT_EQ(apbsInitLimitClient("NOQ", 0), tpFAILURE);
  EXPECT_NE(daily_log().find(entry("apbsInitLimitClient", 'E', 'A', "Failed for unknown reasons, check vendor error")),
            std::string::npos);
  EXPECT_EQ(cg::limState.initialized, 0);
  // A composed primary queue name longer than 23 characters is refused, not cut.
  EXPECT_EQ(apbsInitLimitServer("LIMSERVER"), tpBADPARAM);
  EXPECT_NE(daily_log().find("Primary queue name longer than 23 characters refused"), std::string::npos);
  EXPECT_EQ(apInitIBSReceiver("IBSXY"), tpBADPARAM);
  EXPECT_EQ(apbsInitLimitClient(nullptr, 0), tpBADPARAM);
  // A missing descriptor file stops the attach.
  std::filesystem::remove(dir() / "apTResp_desc.dat");
  EXPECT_EQ(apbsInitLimitServer("LIM"), tpFAILURE);
}

TEST_F(LifecycleTest, TransportThatCannotConnectIsEndedForTheNextAttempt) {
  write("tpinit_vx.dat", "[LOCAL_QUEUES]\nQMGR=NOSUCHQM\n");
  EXPECT_EQ(apbsInitLimitClient("CRD", 0), tpFAILURE);
  EXPECT_NE(tpGetConnState(), cg::kAttached);
  write("tpinit_vx.dat", "[LOGGING]\nLOGLEVEL=2\n[LOCAL_QUEUES]\nQMGR=qm1\n");
  EXPECT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);
  EXPECT_NE(daily_log().find(entry("apbsInitLimitClient", 'I', 'C', "Initialization to VX successfull.")), std::string::npos);
}

struct ExitCase {
  std::int32_t (*exit)(std::int32_t);
  std::int32_t reason;
  const char* tag;
  const char* text;
  char firstClass, firstAction;
  char stateAction;  // 0: no state line
};

const ExitCase kExits[] = {
    {apbsExitLimitClient, 0, "apbsExitLimitClient", "Client aborting due to an error", 'E', 'A', 'A'},
    {apbsExitLimitClient, 2, "apbsExitLimitClient", "Client performing a normal close", 'W', 'N', 'N'},
    {apbsExitLimitClient, 3, "apbsExitLimitClient", "Client temporarily shutting down", 'W', 'S', 'S'},
    {apbsExitLimitClient, 5, "apbsExitLimitClient", "Client lost connection, attempting reconnect", 'W', 'S', 0},
    {apbsExitLimitClient, 1, "apbsExitLimitClient", "Client closing for an unknown reason", 'E', 'A', 'A'},
    {apbsExitLimitClient, -4, "apbsExitLimitClient", "Client closing for an unknown reason", 'E', 'A', 'A'},
    {apbsExitLimitServer, 0, "apbsExitLimitServer", "Server aborting due to an error", 'E', 'A', 'A'},
    {apbsExitLimitServer, 2, "apbsExitLimitServer", "Server performing a normal close", 'W', 'N', 'N'},
    {apbsExitLimitServer, 3, "apbsExitLimitServer", "Server temporarily shutting down", 'W', 'S', 'S'},
    {apbsExitLimitServer, 5, "apbsExitLimitServer", "Server shutting down for unknown reason", 'E', 'A', 'A'},
};

TEST_F(LifecycleTest, ExitTextsForEveryReason) {
  for (const ExitCase& c : kExits) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.reason));
    ASSERT_EQ(c.exit == apbsExitLimitClient ? apbsInitLimitClient("CRD", 0) : apbsInitLimitServer("LIM"), tpSUCCESS);
    cg::limState.initialized = cg::kAttached;
    const std::size_t before = daily_log().size();
    EXPECT_EQ(c.exit(c.reason), tpSUCCESS);
    const std::string written = daily_log().substr(before);
    EXPECT_NE(written.find(entry(c.tag, c.firstClass, c.firstAction, c.text)), std::string::npos) << written;
    EXPECT_EQ(count(written, c.text), c.stateAction ? 2u : 1u);
    if (c.stateAction) { EXPECT_NE(written.find(entry(c.tag, 'S', c.stateAction, c.text)), std::string::npos); }
    EXPECT_NE(tpGetConnState(), cg::kAttached);
    // Not attached any more: a second exit is silent.
    const std::size_t after = daily_log().size();
    EXPECT_EQ(c.exit(LIM_EXIT_NORMAL), tpSUCCESS);
    EXPECT_EQ(daily_log().size(), after);
  }
}

TEST_F(LifecycleTest, StateChangeUsesAConnectionOfItsOwn) {
  EXPECT_EQ(apbsLimitStateChange(LIM_STATE_RUNNING), tpSUCCESS);
  EXPECT_NE(daily_log().find(entry("apbsLimitStateChange", 'S', 'C', "Process is running.")), std::string::npos) << daily_log();
  EXPECT_NE(tpGetConnState(), cg::kAttached);

  // Called while attached it ends that connection, and the interface counts as detached.
  ASSERT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);
  cg::limState.initialized = cg::kAttached;
  EXPECT_EQ(apbsLimitStateChange(LIM_STATE_EXITING), tpALREADYINIT);
  EXPECT_NE(tpGetConnState(), cg::kAttached);
  EXPECT_EQ(cg::limState.initialized, 0);
}

TEST_F(LifecycleTest, DestinationQueuesOpenOnceAndTheTableHas32Entries) {
  std::string commands;
  for (int i = 1; i <= 33; ++i) commands += "DEFINE QLOCAL(DEST" + std::to_string(i) + ")\n";
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", "QM1"}, commands).exitCode, 0);
  ASSERT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);

  int index = -1;
  ASSERT_EQ(cg::locate_limit_queue("LIM_001_ISS_QUE", index), tpSUCCESS);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(cg::find_limit_queue("LIM_001_ISS_QUE"), 0);
  EXPECT_EQ(cg::find_limit_queue("LIM_001_ISS"), -1);
  EXPECT_NE(daily_log().find(entry("LocateLimQue", 'I', 'C', "looking for queue [LIM_001_ISS_QUE]")), std::string::npos);
  // Opened for output: a message sent there can be read by another program.
  tpSetMsgSize(5);
  ASSERT_EQ(tpSendMsg(cg::limState.destQueues[0].handle, "hello", 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(vxlink::testing::mqadmin(store(), {"get", "QM1", "LIM_001_ISS_QUE"}).exitCode, 0);

  // A queue that cannot be opened leaves its entry free.
  EXPECT_NE(cg::locate_limit_queue("NO_SUCH_QUE", index), tpSUCCESS);
  EXPECT_EQ(cg::limState.destQueues[1].name[0], '\0');
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(cg::locate_limit_queue("DEST" + std::to_string(i), index), tpSUCCESS) << i;
  EXPECT_EQ(index, 31);
  EXPECT_EQ(cg::locate_limit_queue("DEST32", index), tpFAILURE);
}

// A transport call that sends one message to the request queue, opening it on demand.
std::int32_t send_request() {
  int index = cg::find_limit_queue("LIM_001_ISS_QUE");
  if (index < 0)
    if (const std::int32_t status = cg::locate_limit_queue("LIM_001_ISS_QUE", index); status != tpSUCCESS) return status;
  tpSetDelivery(0);
  tpSetMsgSize(7);
  return tpSendMsg(cg::limState.destQueues[index].handle, "request", 0, 0, 0);
}

constexpr cg::ReconnectTexts kTexts{"apcsIssueLimitCr", "Client connection was disconnected",
                                    "Client reconnect attempt has failed"};

TEST_F(LifecycleTest, BrokenConnectionIsMadeAnewAndTheCallRepeated) {
  ASSERT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);
  cg::limState.initialized = cg::kAttached;
  ASSERT_EQ(send_request(), tpSUCCESS);
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"stop", "QM1"}).exitCode, 0);

  int calls = 0;
  const std::int32_t status = cg::with_reconnect(cg::Role::client, kTexts, [&] {
    const std::int32_t sent = send_request();
    // The queue manager comes back after the first failure.
    if (++calls == 1) { EXPECT_EQ(vxlink::testing::mqadmin(store(), {"start", "QM1"}).exitCode, 0); }
    return sent;
  });
  EXPECT_EQ(status, tpSUCCESS);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cg::limState.initialized, cg::kAttached);
  const std::string log = daily_log();
  const std::size_t disconnected = log.find(entry("apcsIssueLimitCr", 'W', 'C', "Client connection was disconnected"));
  const std::size_t reconnected = log.find(entry("apcsIssueLimitCr", 'W', 'C', "Successfully reconnected"));
  EXPECT_NE(disconnected, std::string::npos) << log;
  EXPECT_LT(disconnected, reconnected);
  // Both messages are there; the primary queue works on the new connection.
  const auto got = vxlink::testing::mqadmin(store(), {"get", "QM1", "LIM_001_ISS_QUE"});
  EXPECT_EQ(count(got.out, "HEADER("), 2u) << got.out;  // each shown with its application header
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"put", "QM1", "CRD_CLNT_PRIM_QUE", "x"}).exitCode, 0);
  char body[LIM_MSG_SIZE];
  EXPECT_EQ(tpReceiveMsg(cg::limState.primaryQueue, 0, body, 0, 0, 0), tpBUFFERFAIL);
}

TEST(ReconnectPause, WholeMillisecondsUpToAMinuteElseTheDefault) {
  struct Row {
    const char* value;  // nullptr: unset
    long long ms;
  } rows[] = {
      {nullptr, 500}, {"0", 0}, {"250", 250}, {"60000", 60000},
      {"60001", 500}, {"-1", 500}, {"", 500}, {"12x", 500}, {" 7", 500}, {"99999999999999999999", 500},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value ? r.value : "unset");
    const vxlink::testing::ScopedEnv setting("LIM_RECONNECT_PAUSE_MS", r.value ? r.value : "");
    if (!r.value) unsetenv("LIM_RECONNECT_PAUSE_MS");
    EXPECT_EQ(cg::reconnect_pause().count(), r.ms);
  }
}

TEST_F(LifecycleTest, ReconnectionGivesUpAfterThreeRounds) {
  ASSERT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);
  cg::limState.initialized = cg::kAttached;
  ASSERT_EQ(send_request(), tpSUCCESS);
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"stop", "QM1"}).exitCode, 0);
  int calls = 0;
  const vxlink::testing::ScopedEnv pause("LIM_RECONNECT_PAUSE_MS", "10");
  // Once an attach has failed the log is closed and its lines go to standard output.
  vxlink::testing::StdoutCapture printed;
  const std::int32_t status = cg::with_reconnect(cg::Role::client, kTexts, [&] {
    ++calls;
    return send_request();
  });
  const std::string log = daily_log() + printed.text();
  EXPECT_EQ(status, apBADVALUE);
  EXPECT_EQ(calls, 1);  // no attach succeeded, so the call was never repeated
  EXPECT_EQ(cg::limState.initialized, 0);
  EXPECT_NE(log.find(entry("apcsIssueLimitCr", 'E', 'A', "Client reconnect attempt has failed")), std::string::npos);
  EXPECT_NE(log.find(entry("apbsExitLimitClient", 'E', 'A', "Client aborting due to an error")), std::string::npos);
  // Three rounds, each a new connection attempt. (The warnings of the later rounds are filtered:
  // between attempts there is no connection and so no configured log level.)
  EXPECT_EQ(count(log, "Failure in tpInitConn:[-205]"), 3u) << log;
  EXPECT_GE(count(log, "Client connection was disconnected"), 1u);
  EXPECT_EQ(count(log, "Successfully reconnected"), 0u);
}

}  // namespace
}  // namespace creditgate_test
