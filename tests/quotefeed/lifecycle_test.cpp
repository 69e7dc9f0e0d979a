// Attaching, detaching and state changes of the FX-rate interface, and its two files.
#include "quotefeed/lifecycle.hpp"

#include <string>

#include "tests/quotefeed/fixture.hpp"

namespace quotefeed_test {
namespace {

using vxlink::quotefeed::fxState;
using vxlink::quotefeed::kAttached;

using FxLifecycle = QuotefeedTest;

TEST_F(FxLifecycle, InitOpensThePrimaryQueueOnceAndExitLogsTheReason) {
  EXPECT_EQ(apExitFXRate(2), tpSUCCESS);  // not attached: nothing to do, nothing logged
  EXPECT_EQ(daily_log(), "");

  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  EXPECT_EQ(fxState.attached, kAttached);
  EXPECT_STREQ(fxState.queues[0].name, "ZRH_FDF_PRIM_QUE");
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);  // attached: logs again, opens nothing
  EXPECT_STREQ(fxState.queues[0].name, "ZRH_FDF_PRIM_QUE");
  EXPECT_EQ(apExitFXRate(2), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);

  const std::string log = daily_log();
  EXPECT_NE(log.find("Opening ZRH_FDF_PRIM_QUE with action 2"), std::string::npos);
  EXPECT_EQ(log.find("Opening ZRH_FDF_PRIM_QUE", log.find("Opening ZRH_FDF_PRIM_QUE") + 1), std::string::npos);
  const std::string starting = log_entry("apInitFXRate", "S:C", "Server starting");
  EXPECT_NE(log.find(starting, log.find(starting) + 1), std::string::npos);
  EXPECT_NE(log.find(log_entry("apExitFXRate", "W:N", "Server performing a normal close") + "\n["), std::string::npos);
  EXPECT_NE(log.find(log_entry("apExitFXRate", "S:N", "Server performing a normal close")), std::string::npos);
}

// A transport file that names the primary queue has opened it already: attaching still succeeds.
TEST_F(FxLifecycle, PrimaryQueueOpenedByTheTransportIsTakenOver) {
  write_file(dir() / "tpinit_vx.dat",
             "[LOCAL_QUEUES]\nQMGR=QM1\nPRIMQUEUE=ZRH_FDF_PRIM_QUE\nQUEUE=ZRH_FDF_QUE\n[LOGGING]\nLOGLEVEL=2\n");
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  EXPECT_EQ(fxState.primarySlot, 1);
  EXPECT_NE(daily_log().find("Queue ZRH_FDF_PRIM_QUE already opened"), std::string::npos);
}

TEST_F(FxLifecycle, ExitStatesLogTheirReasonTwice) {
  struct Case {
    int32_t state;
    const char* first;
    const char* second;
    const char* text;
  };
  for (const Case c : {Case{0, "E:A", "S:A", "Server aborting due to an error"},
                       Case{7, "S:A", "E:A", "Server shutting down for unknown reason"}}) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
    ASSERT_EQ(apExitFXRate(c.state), tpSUCCESS);
    const std::string log = daily_log();
    const auto at = log.rfind(log_entry("apExitFXRate", c.first, c.text));
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.find(log_entry("apExitFXRate", c.second, c.text), at), std::string::npos);
  }
}

TEST_F(FxLifecycle, FailuresToAttachAreReturnedAndLogged) {
  // A prefix too long for a queue name is refused before anything is opened, not cut.
  ASSERT_EQ(apInitFXRate(std::string(40, 'P').c_str()), tpBADPARAM);
  EXPECT_EQ(fxState.attached, 0);
  EXPECT_EQ(apInitFXRate(nullptr), tpBADPARAM);
  // A queue the queue manager does not know: the connection stays and the next call says so.
  EXPECT_EQ(apInitFXRate("GVA"), tpFAILURE);
  EXPECT_EQ(fxState.attached, 0);
  EXPECT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  const std::string log = daily_log();
  EXPECT_NE(log.find("would be longer than 47 characters"), std::string::npos);
  EXPECT_NE(log.find(log_entry("OpenPrimQ fxrate ", "E:A", "Failed for unknown reasons, check vendor logs")),
            std::string::npos);
  EXPECT_NE(log.find(log_entry("apfxrate", "I:C", "Initialization to VX already completed.")), std::string::npos);
}

// A process connected by another interface keeps its maximum size, and the rate body still gets
// its fields.
TEST_F(FxLifecycle, InitInAConnectedProcessKeepsTheConnectionAndLoadsTheFields) {
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  const std::string log = daily_log();
  EXPECT_NE(log.find(log_entry("apfxrate", "I:C", "Initialization to VX already completed.")), std::string::npos);
  EXPECT_EQ(log.find("iMaxMsgSize = 2360"), std::string::npos);
  EXPECT_TRUE(fxState.descriptorsLoaded);
  EXPECT_STREQ(fxState.descriptors[3].name, "INCURRFLAG      ");
}

// Slot numbers of an ended connection mean nothing on the next one: a second attachment in the
// same process opens its rate queues again.
TEST_F(FxLifecycle, ReattachingOpensTheQueuesAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
    fill_record();
    ASSERT_EQ(apPutFXRate("ZR"), tpSUCCESS);
    ASSERT_EQ(apExitFXRate(2), tpSUCCESS);
  }
  EXPECT_EQ(depth("ZR_FDF_QUE"), 2);
}

TEST_F(FxLifecycle, StateChangeReportsThroughAConnectionOfItsOwn) {
  ASSERT_EQ(apFXStateChange(11), tpSUCCESS);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
  std::string log = daily_log();
  EXPECT_NE(log.find(log_entry("apFXSTATECHANGE", "I:C", "Process is running.") + "\n["), std::string::npos);
  EXPECT_NE(log.find(log_entry("apFXSTATECHANGE", "S:C", "Process is running.")), std::string::npos);

  // While attached the call ends the connection; the interface knows it is detached and a later
  // put attaches again instead of sending on the dead connection.
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  EXPECT_EQ(apFXStateChange(2), tpALREADYINIT);
  EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
  EXPECT_EQ(fxState.attached, 0);
  fill_record();
  EXPECT_EQ(apPutFXRate("ZR"), tpSUCCESS);
  EXPECT_EQ(depth("ZR_FDF_QUE"), 1);
}

TEST_F(FxLifecycle, DescriptorFileKeepsWholeRecordsUpToTheTable) {
  ASSERT_EQ(tpInitConn(), tpSUCCESS);  // for the log
  std::string records;
  for (int i = 0; i < 37; ++i) records += "0000000" + std::to_string(i % 10) + "SPOTRATE        0019 DEC\n";
  struct Case {
    std::string content;
    int entries;
    bool refusedLine;
  };
  const Case cases[] = {
      {"", 0, false},
      {records.substr(0, 70), 2, false},  // a trailing partial record is dropped
      {records, 35, true},                // records beyond the table are ignored with a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    write_file(dir() / "apFXRate_desc.dat", c.content);
    fxState.descriptors[0].name[0] = 'X';
    ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
    int used = 0;
    for (const auto& d : fxState.descriptors) used += d.name[0] != '\0';
    EXPECT_EQ(used, c.entries);
    EXPECT_EQ(daily_log().find("beyond the first 35") != std::string::npos, c.refusedLine);
  }
  write_file(dir() / "apFXRate_desc.dat", records.substr(0, 33));
  ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
  EXPECT_STREQ(fxState.descriptors[0].first, "00000000");
  EXPECT_STREQ(fxState.descriptors[0].name, "SPOTRATE        ");
  EXPECT_STREQ(fxState.descriptors[0].third, "0019");
  EXPECT_STREQ(fxState.descriptors[0].fourth, "DEC");

  std::filesystem::remove(dir() / "apFXRate_desc.dat");
  EXPECT_EQ(vxlink::quotefeed::load_descriptors(), tpFAILURE);
}

TEST_F(FxLifecycle, InitFileNamesTheSendBranch) {
  struct Case {
    const char* content;
    int32_t status;
    const char* branch;
  };
  const Case cases[] = {
      {"[PRIMARY_QUEUE]\nSEND_BR=ldn\n", tpSUCCESS, "LDN"},
      {"\n[PRIMARY_QUEUES]\n\nSEND_BRANCH = Zrh01\n", tpSUCCESS, "ZRH01"},
      {"[PRIMARY_QUEUE]\nSEND_BR=ABCDEFGHIJKLMN\n", tpSUCCESS, "ABCDEFGHIJKLMN"},
      {"[PRIMARY_QUEUE]\nSEND_BR=ABCDEFGHIJKLMNO\n", tpBADPARAM, ""},
      {"SEND_BR=abc\n[PRIMARY_QUEUE]\n", tpFAILURE, ""},
      {"[OTHER]\nSEND_BR=abc\n", tpFAILURE, ""},
      {"[PRIMARY_QUEUE]\nBRANCH=abc\n", tpFAILURE, ""},
      {"[PRIMARY_QUEUE]\nSEND_BR\n", tpFAILURE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(dir() / "apinit_fxrate.dat", c.content);
    fxState.sendBranch[0] = '\0';
    EXPECT_EQ(vxlink::quotefeed::read_init_file(), c.status);
    EXPECT_STREQ(fxState.sendBranch, c.branch);
  }
  std::filesystem::remove(dir() / "apinit_fxrate.dat");
  EXPECT_EQ(vxlink::quotefeed::read_init_file(), tpFAILURE);
}

}  // namespace
}  // namespace quotefeed_test
