// Sending, receiving, replying and settling inside one process, checked from a second, raw
// connection to the same queue manager: the wire layout, the descriptor of every put, what a read
// leaves behind, and the statuses of the refusals.
#include <cstring>
#include <string>

#include "tests/courier/fixture.hpp"
#include "tests/courier/raw_queue.hpp"
#include "courier/message.hpp"
#include "courier/mq_call.hpp"
#include "mqi.h"

namespace {

using namespace courier_test;
using namespace std::string_literals;
using vxlink::courier::tpConn;

// Starts each test with an initialized connection to QM1, with FX_IN as the primary queue in slot
// 1 and FX_OUT in slot 2. The tests act through the library on tpConn and compare the result
// through a RawQueue.
class Messaging : public CourierTest {
 protected:
  void SetUp() override {
    CourierTest::SetUp();
    // The queue keys follow kQueueManager directly, so that text has to end inside the section
    // that takes them.
    write_init(std::string(kQueueManager) + "PRIMQUEUE=fx_in\nQUEUE=fx_out\n[LOGGING]\nLOGLEVEL=2\n");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without a connection.
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
  }
  // Copies the live header by length, NUL bytes included. Called after a send, it gives the header
  // as that send left it.
  static std::string header_bytes() { return {reinterpret_cast<const char*>(&tpConn.next.outHeader), VX_HEADER_SIZE}; }
  // Builds the header of a message from outside, with the unused fields zero. The interface name
  // must fit its field, since strcpy does not check.
  static std::string header_for(const char* interface) {
    vxHeader h{};
    std::strcpy(h.vxInterface, interface);
    std::strcpy(h.vxMsgFormat, "XML");
    return {reinterpret_cast<const char*>(&h), VX_HEADER_SIZE};
  }
  // tpReceiveMsg is told no buffer size, so this has to hold the largest message.
  char body_[TP_MAX_MSG_SIZE] = {};
};

TEST_F(Messaging, EveryPutCarriesHeaderBodyAndTheDescriptorOfTheAttributes) {
  struct Case { int32_t delivery; int32_t priority; int32_t type; std::string body; MQLONG persistence; };
  const Case cases[] = {
      {1, 0, 900, "plain body", MQPER_NOT_PERSISTENT},
      {0, 1, 100, "with\0nul\0bytes"s, MQPER_PERSISTENT},
      {1, 0, 8, "", MQPER_NOT_PERSISTENT},  // before any message size: the header alone
  };
  RawQueue reader("FX_OUT", MQOO_INPUT_SHARED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    int32_t slot = 0;
    // Opening the same queue again in each round must give back the same slot and keep its count,
    // or the check of sent at the end of the loop would fail.
    ASSERT_EQ(tpOpenQ(5, "FX_OUT", &slot, 2, 0, 0), tpSUCCESS);
    tpSetDelivery(c.delivery);
    tpSetPriority(c.priority);
    tpSetMsgType(c.type);
    // The send takes the length from here and not from the text, which is how a body with NUL
    // bytes goes out whole.
    tpConn.next.msgSize = static_cast<int32_t>(c.body.size());
    tpSetHdrInterface("TEST");
    ASSERT_EQ(tpSendMsg(slot, c.body.data(), 0, 0, 0), tpSUCCESS);

    MQMD md = {MQMD_DEFAULT};
    std::string data;
    ASSERT_EQ(reader.get(md, data), MQRC_NONE);
    EXPECT_EQ(data, header_bytes() + c.body);
    // Delivery 0 asks for a persistent message and 1 for one that is not.
    EXPECT_EQ(md.Persistence, c.persistence);
    EXPECT_EQ(md.Priority, c.priority);
    EXPECT_EQ(md.MsgType, c.type);
    // The descriptor's format is 8 characters padded with blanks and has no closing NUL, so the
    // length is given.
    EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
    // Replies are directed to the primary queue, although the message itself went to FX_OUT.
    EXPECT_EQ(vxlink::courier::mq_text(md.ReplyToQ), "FX_IN");
    EXPECT_EQ(vxlink::courier::mq_text(md.ReplyToQMgr), "QM1");
    // The distance from the start of the table is the index of the case, so the expected counts
    // are 1, 2 and 3.
    EXPECT_EQ(tpConn.InfoMQS.queues[slot].sent, &c - cases + 1);
  }
}

TEST_F(Messaging, ReadsKeepAttributesAndLeavePersistentMessagesForConfirmation) {
  RawQueue queue("FX_IN", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  queue.put(header_for("FXRAT") + "EUR rate", MQPER_PERSISTENT, "FX_OUT");
  ASSERT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpSUCCESS);
  EXPECT_STREQ(body_, "EUR rate");
  // Starts at a value the getters should not return, so a call that leaves it untouched is
  // noticed.
  int32_t value = -1;
  EXPECT_EQ(tpGetConfType(&value, 0, 0, 0), tpSUCCESS);
  // 1 means that the message read still waits for tpConfirmMsg.
  EXPECT_EQ(value, 1);
  EXPECT_EQ(tpGetDelivery(&value, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(tpGetMsgSize(&value, 0, 0, 0), tpSUCCESS);
  // The size reported after a read counts the header: 86 + 8 = 94.
  EXPECT_EQ(value, VX_HEADER_SIZE + 8);
  char text[17];
  EXPECT_EQ(tpGetHdrInterface(text, 0, 0, 0), tpSUCCESS);
  EXPECT_STREQ(text, "FXRAT");
  EXPECT_STREQ(tpConn.last.replyToQueue, "FX_OUT");

  // Locked in this connection's unit of work until backed out, then read again.
  MQMD md = {MQMD_DEFAULT};
  std::string data;
  EXPECT_EQ(queue.get(md, data), MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(tpBackoutMsg(), tpSUCCESS);
  ASSERT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpConfirmMsg(nullptr, 0, 0, 0), tpSUCCESS);
  // Backing out after the confirmation has nothing left to undo, so the message must stay gone.
  EXPECT_EQ(tpBackoutMsg(), tpSUCCESS);
  EXPECT_EQ(queue.get(md, data), MQRC_NO_MSG_AVAILABLE);

  // A not-persistent read is committed at once: nothing to confirm.
  queue.put(header_for("FXRAT") + "GBP rate", MQPER_NOT_PERSISTENT, "FX_OUT_TWO");
  ASSERT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpGetConfType(&value, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(tpConfirmMsg(nullptr, 0, 0, 0), tpSUCCESS);
  EXPECT_NE(daily_log().find(log_entry("tpConfirmMsg", "I:C", "No Confirmation required")), std::string::npos);
  // Another reply-to queue replaces the remembered one, also when the old name is its prefix.
  EXPECT_STREQ(tpConn.last.replyToQueue, "FX_OUT_TWO");
}

// A reply-to queue name of the full 48 characters is answered whole, not on the queue whose name
// is its first 47 characters.
TEST_F(Messaging, ReplyGoesToAFullLengthReplyToQueue) {
  // The prefix has 9 characters and 39 more follow, which makes exactly 48. The cut name is the
  // same text with 47.
  const std::string full = "REPLY.TO." + std::string(MQ_Q_NAME_LENGTH - 9, 'Q');
  const std::string cut = full.substr(0, MQ_Q_NAME_LENGTH - 1);
  // Both queues must exist: a reply sent to the cut name would then arrive there and be seen,
  // instead of failing to open.
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", "QM1"},
                                     "DEFINE QLOCAL(" + full + ")\nDEFINE QLOCAL(" + cut + ")\n")
                .exitCode,
            0);
  RawQueue queue("FX_IN", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  ASSERT_EQ(queue.put(header_for("FXRAT") + "request", MQPER_NOT_PERSISTENT, full.c_str()), MQRC_NONE);
  ASSERT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpConn.last.replyToQueue, full);
  // The reply's length, like that of a send, comes from the message size, here the 5 characters of
  // the text.
  ASSERT_EQ(tpSetMsgSize(5), tpSUCCESS);
  ASSERT_EQ(tpReplyMsg("reply", 0, 0, 0), tpSUCCESS);
  MQMD md = {MQMD_DEFAULT};
  std::string data;
  EXPECT_EQ(RawQueue(full.c_str(), MQOO_INPUT_SHARED).get(md, data), MQRC_NONE);
  EXPECT_EQ(data.substr(VX_HEADER_SIZE), "reply");
  EXPECT_EQ(RawQueue(cut.c_str(), MQOO_INPUT_SHARED).get(md, data), MQRC_NO_MSG_AVAILABLE);
}

TEST_F(Messaging, ShortMessagesAreReportedAndNotLostSilently) {
  RawQueue queue("FX_IN", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  // Shorter than the header: refused, and left in the unit of work for backout.
  queue.put("too short", MQPER_NOT_PERSISTENT);
  EXPECT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpBUFFERFAIL);
  EXPECT_STREQ(body_, "");
  EXPECT_EQ(tpBackoutMsg(), tpSUCCESS);
  MQMD md = {MQMD_DEFAULT};
  std::string data;
  // Also takes the message off the queue, so that the next read meets only the one with the short
  // body.
  EXPECT_EQ(queue.get(md, data), MQRC_NONE);
  EXPECT_EQ(data, "too short");
  // A body under 4 characters is read and reported.
  queue.put(header_for("X") + "ab", MQPER_NOT_PERSISTENT);
  EXPECT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpBUFFERFAIL);
  EXPECT_STREQ(body_, "ab");
  EXPECT_EQ(queue.get(md, data), MQRC_NO_MSG_AVAILABLE);
  // Both short messages count as failures of slot 1, whether they were left for backout or read.
  EXPECT_EQ(tpConn.InfoMQS.queues[1].failures, 2);
  const std::string log = daily_log();
  EXPECT_NE(log.find("Message of 9 bytes is shorter than its 86-byte header"), std::string::npos);
  // Said once, the body's length as the message's and the least accepted as the buffer's.
  const std::string shortBody = "Msg buffer not large enough for read. Message is [2] bytes and buffer is [4] bytes";
  const std::size_t at = log.find(shortBody);
  EXPECT_NE(at, std::string::npos);
  // Searching again from one character past the first match shows that the line was logged only
  // once.
  EXPECT_EQ(log.find(shortBody, at + 1), std::string::npos);
  EXPECT_EQ(log.find("Message is [4] bytes"), std::string::npos);
}

TEST_F(Messaging, RefusedCallsTouchNoQueue) {
  // A bad control value gives tpFAILURE, whereas a bad slot or a null buffer gives tpBADPARAM.
  EXPECT_EQ(tpReceiveMsg(1, 2, body_, 0, 0, 0), tpFAILURE);
  // The table ends at slot 63, so 64 is the first number beyond it.
  EXPECT_EQ(tpReceiveMsg(64, 1, body_, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpReceiveMsg(1, 1, nullptr, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpReceiveMsg(1, 1, body_, 0, 0, 0), tpNOMSG);
  EXPECT_EQ(tpSendMsg(-1, "x", 0, 0, 0), tpBADPARAM);
  // With a size above zero there is a body to copy, so a null text has to be refused.
  tpConn.next.msgSize = 5;
  EXPECT_EQ(tpSendMsg(1, nullptr, 0, 0, 0), tpBADPARAM);
  // No message read yet: nobody to reply to.
  tpConn.next.msgSize = 1;
  EXPECT_EQ(tpReplyMsg("x", 0, 0, 0), tpFAILURE);
  // Header and body beyond the maximum size: refused before anything is put.
  ASSERT_EQ(tpSetMaxMsgSize(100), tpSUCCESS);
  ASSERT_EQ(tpSetMsgSize(15), tpSUCCESS);
  EXPECT_EQ(tpSendMsg(1, "fifteen bytes!!", 0, 0, 0), tpMSGTOOLARGE);
  EXPECT_EQ(tpConn.InfoMQS.queues[1].sent, 0);
  const std::string log = daily_log();
  EXPECT_NE(log.find("Invalid Parameter passed to tpReceiveMsg,iGetCtrl:[2]"), std::string::npos);
  EXPECT_NE(log.find("Message of 15 bytes and its 86-byte header exceed the maximum message size of 100"),
            std::string::npos);
  EXPECT_NE(log.find("MQOPEN of reply queue failed with reason code"), std::string::npos);
}

TEST(ReasonMapping, PutAndGetReasonsBecomeStatuses) {
  // The two mappings differ in two rows only: for no message available and for no reason at all, a
  // put gives tpFAILURE but a get gives tpNOMSG. Reasons without a status of their own become
  // tpFAILURE.
  struct Case { MQLONG reason; int32_t put; int32_t get; };
  const Case cases[] = {
      {MQRC_BUFFER_ERROR, tpBUFFERFAIL, tpBUFFERFAIL},       {MQRC_BUFFER_LENGTH_ERROR, tpBUFFERFAIL, tpBUFFERFAIL},
      {MQRC_DATA_LENGTH_ERROR, tpBUFFERFAIL, tpBUFFERFAIL},  {MQRC_CONNECTION_BROKEN, tpCONNFAIL, tpCONNFAIL},
      {MQRC_RESOURCE_PROBLEM, tpRESOURCEFAIL, tpRESOURCEFAIL}, {MQRC_NO_MSG_AVAILABLE, tpFAILURE, tpNOMSG},
      {MQRC_NONE, tpFAILURE, tpNOMSG},                       {2035, tpFAILURE, tpFAILURE},
      {MQRC_TRUNCATED_MSG_FAILED, tpFAILURE, tpFAILURE},      {MQRC_Q_FULL, tpFAILURE, tpFAILURE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxlink::courier::put_failure_status(c.reason), c.put) << c.reason;
    EXPECT_EQ(vxlink::courier::get_failure(c.reason).status, c.get) << c.reason;
  }
}

TEST(WireLayout, HeaderThenBodyWithinTheBuffer) {
  vxHeader header{};
  std::strcpy(header.vxInterface, "FXRAT");
  char buffer[100];
  // 86 bytes of header and 14 of body fill the buffer exactly; one more byte must yield no result
  // rather than a cut message.
  const std::string body(14, 'b');
  EXPECT_EQ(vxlink::courier::assemble_message(buffer, header, body), 100u);
  EXPECT_FALSE(vxlink::courier::assemble_message(buffer, header, body + "x"));
  const auto parts = vxlink::courier::split_message(std::span<const char>(buffer, 100));
  ASSERT_TRUE(parts);
  EXPECT_EQ(std::memcmp(parts->header.data(), &header, VX_HEADER_SIZE), 0);
  EXPECT_EQ(std::string(parts->body.data(), parts->body.size()), body);
  // One byte less than the header cannot be split, while exactly 86 bytes are a valid message with
  // an empty body.
  EXPECT_FALSE(vxlink::courier::split_message(std::span<const char>(buffer, 85)));
  EXPECT_TRUE(vxlink::courier::split_message(std::span<const char>(buffer, 86))->body.empty());
}

}  // namespace
