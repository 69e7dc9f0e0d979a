// Sending to a branch's rate queue and receiving from the interface's own queue, in one process
// (senders that must not share the receiver's connection run as child processes).
#include <string>

#include "tests/quotefeed/fixture.hpp"

namespace quotefeed_test {
namespace {

using vxlink::quotefeed::fxState;

using FxExchange = QuotefeedTest;

// Two puts for ZR must share one queue entry: the name stands at index 1, index 2 is still empty,
// and the log shows no second opening.
TEST_F(FxExchange, BranchNamesTheQueueAndItsEntryIsReused) {
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  fill_record();
  ASSERT_EQ(apPutFXRate("ZR"), tpSUCCESS);
  ASSERT_EQ(apPutFXRate("ZR"), tpSUCCESS);
  EXPECT_EQ(fxState.msgNumber, 2);
  EXPECT_STREQ(fxState.queues[1].name, "ZR_FDF_QUE");
  EXPECT_STREQ(fxState.queues[2].name, "");
  // The stored branch changes only with its first three characters.
  ASSERT_EQ(apPutFXRate("LDN99"), tpSUCCESS);
  ASSERT_EQ(apPutFXRate("LDN01"), tpSUCCESS);
  // LDN01 and LDN99 agree in their first three characters, so the stored branch stays LDN99 and
  // both rates land in LDN_FDF_QUE, which is why its depth is 2 below. The refused 15-character
  // branch adds nothing to it.
  EXPECT_STREQ(fxState.branch, "LDN99");
  EXPECT_EQ(apPutFXRate("LDN0123456789AB"), tpBADPARAM);
  ASSERT_EQ(apExitFXRate(2), tpSUCCESS);
  EXPECT_EQ(depth("ZR_FDF_QUE"), 2);
  EXPECT_EQ(depth("LDN_FDF_QUE"), 2);
  const std::string log = daily_log();
  // The inner find gives the first opening and the outer one searches from just behind it, so a
  // second opening would be found.
  EXPECT_EQ(log.find("Opening ZR_FDF_QUE", log.find("Opening ZR_FDF_QUE") + 1), std::string::npos);
}

// No apInitFXRate here: the first put has to attach by itself. It takes its own branch, LDN, from
// the init file and not from the argument ZR, which only names the destination.
TEST_F(FxExchange, SenderAttachesOnItsOwnUnderTheBranchOfItsInitFile) {
  fill_record();
  ASSERT_EQ(apPutFXRate("ZR"), tpSUCCESS);
  EXPECT_EQ(fxState.attached, vxlink::quotefeed::kAttached);
  EXPECT_STREQ(fxState.sendBranch, "LDN");
  EXPECT_STREQ(fxState.queues[0].name, "LDN_FDF_PRIM_QUE");
  ASSERT_EQ(apExitFXRate(2), tpSUCCESS);

  // The exit above detached the interface, so this put must attach again, and without the init
  // file it cannot. It has to leave `attached` at 0.
  std::filesystem::remove(dir() / "apinit_fxrate.dat");
  EXPECT_EQ(apPutFXRate("ZR"), tpFAILURE);
  EXPECT_EQ(fxState.attached, 0);
}

// Each refusal must leave msgNumber at 0 and the ZR queue empty. The causes are told apart by
// return code and by log entry.
TEST_F(FxExchange, RefusedAttributesAndUnknownQueuesAreReportedNotSent) {
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  EXPECT_EQ(apSendFXRate("ZR", ""), tpFAILURE);
  EXPECT_EQ(apSendFXRate("ZR", std::string(2361, 'x').c_str()), tpFAILURE);
  EXPECT_EQ(apSendFXRate("GVA", "<FXRAT></FXRAT>"), tpNOSLOT);  // no such queue
  EXPECT_EQ(apSendFXRate(nullptr, "x"), tpBADPARAM);
  char body[AP_FX_RECEIVE_SIZE];
  EXPECT_EQ(apReceiveFXRate(std::string(40, 'P').c_str(), body), tpBADPARAM);
  EXPECT_EQ(fxState.msgNumber, 0);
  ASSERT_EQ(apExitFXRate(2), tpSUCCESS);
  EXPECT_EQ(depth("ZR_FDF_QUE"), 0);
  const std::string log = daily_log();
  // The number in brackets is the length of the refused body: 0 for the empty string, 2361 for the
  // run of x.
  EXPECT_NE(log.find(log_entry("apSendFXRate", "E:A", "tpSetMsgSize in fxrate failed for unknown reasons:[0]")),
            std::string::npos);
  EXPECT_NE(log.find(log_entry("apSendFXRate", "E:A", "tpSetMsgSize in fxrate failed for unknown reasons:[2361]")),
            std::string::npos);
  EXPECT_NE(log.find(log_entry("exeAttachToQueues", "E:A", "tpOpenQ failed with unknown status:[-205]")),
            std::string::npos);
  // The name is passed with a trailing blank here, unlike in the entries above; it is part of the
  // text searched for.
  EXPECT_NE(log.find(log_entry("apSendFXRate ", "E:A", "Error or all queue slots are utilized")), std::string::npos);
}

// The child sends the foreign message first, so the receiver meets it before the rate. Its return
// codes 1 to 4 tell which step failed.
TEST_F(FxExchange, ReceiveTellsDrainedQueuesAndForeignMessagesApart) {
  // A message of another interface, then a rate.
  ASSERT_EQ(send_from_child([] {
              if (tpInitConn() != tpSUCCESS) return 1;
              int32_t slot = 0;
              if (tpOpenQ(TP_OPEN_BY_MODE, "ZRH_FDF_QUE", &slot, 2, 0, 0) != tpSUCCESS) return 2;
              tpSetHdrInterface("LIMIT");
              // The size matches the body: eight characters of <LIMIT/> and two dots.
              tpSetMsgSize(10);
              if (tpSendMsg(slot, "<LIMIT/>..", 0, 0, 0) != tpSUCCESS) return 3;
              // Leaves the connection made by hand, so that apPutFXRate attaches on its own.
              tpExitConn();
              fill_record();
              return apPutFXRate("ZRH") == tpSUCCESS ? 0 : 4;
            }),
            0);
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  char body[AP_FX_RECEIVE_SIZE];
  // A foreign message is reported as a failure, yet its body is still handed over. It needs a
  // confirm like any other before the next receive can reach the rate behind it.
  EXPECT_EQ(apReceiveFXRate("ZRH", body), tpFAILURE);
  EXPECT_STREQ(body, "<LIMIT/>..");
  EXPECT_EQ(apConfirmFXRate(), tpSUCCESS);  // the caller decides: here it drops the message
  EXPECT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  EXPECT_EQ(apConfirmFXRate(), tpSUCCESS);
  // Both messages are confirmed by now, so the empty queue shows as tpTIMEOUT, distinct from the
  // tpFAILURE of a foreign message.
  EXPECT_EQ(apReceiveFXRate("ZRH", body), tpTIMEOUT);
  const std::string log = daily_log();
  EXPECT_NE(log.find(log_entry("apReceiveFXRate", "E:A", "Message not from fxrate. Shutting Down")), std::string::npos);
  EXPECT_NE(log.find(log_entry("apReceiveFXRate", "I:C", "Interface is:[FXRAT]")), std::string::npos);
  EXPECT_NE(log.find(log_entry("apReceiveFXRate", "I:C", "Reads finished on FXRate Queue")), std::string::npos);
}

// A rate read and not confirmed goes back to the queue when the interface detaches.
TEST_F(FxExchange, ExitBacksOutAnUnconfirmedRate) {
  ASSERT_EQ(send_from_child([] {
              fill_record();
              return apPutFXRate("ZRH") == tpSUCCESS ? 0 : 1;
            }),
            0);
  char body[AP_FX_RECEIVE_SIZE];
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  // Detaches with the rate received but not confirmed. Only one rate was sent, so the receive
  // after the next init can succeed only if this exit put it back.
  ASSERT_EQ(apExitFXRate(0), tpSUCCESS);
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  ASSERT_EQ(apConfirmFXRate(), tpSUCCESS);
  ASSERT_EQ(apExitFXRate(2), tpSUCCESS);
  // After the confirm the rate must be gone for good, even though the interface detached again.
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 0);
}

}  // namespace
}  // namespace quotefeed_test
