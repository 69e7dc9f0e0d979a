// The queue table against a real queue manager: slots found or assigned by name, open options
// from action and slot type, temporary queues, the reserved alert slot.
#include <string>

#include "tests/courier/fixture.hpp"

namespace {

using namespace courier_test;
using vxlink::courier::tpConn;

class Queues : public CourierTest {
 protected:
  void init(const std::string& extra = {}) {
    write_init(std::string(kQueueManager) + "PRIMQUEUE=fx_in\nQUEUE=fx_out\n[LOGGING]\nLOGLEVEL=2\n" + extra);
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
  }
  // Whether the queue of a slot was opened for input: a get on an empty queue says "no message"
  // then, and fails otherwise.
  static bool readable(int32_t slot) {
    static char body[TP_MAX_MSG_SIZE];
    return tpReceiveMsg(slot, 1, body, 0, 0, 0) == tpNOMSG;
  }
  static int32_t open(int32_t action, const char* name, int32_t mode = 0) {
    int32_t slot = -1;
    const int32_t status = tpOpenQ(action, name, &slot, mode, 0, 0);
    return status == tpSUCCESS ? slot : status;
  }
};

TEST_F(Queues, OptionsFollowActionModeAndSlotType) {
  init();
  struct Case { int32_t action; const char* name; int32_t mode; int32_t slot; int32_t type; bool input; };
  const Case cases[] = {
      {4, "FX_OUT", 0, 2, 10, true},   // listed as local: input shared
      {3, "OTHER", 0, 3, 11, false},   // not listed: lowest free slot, output
      {5, "OTHER", 2, 3, 11, false},   // same name, same slot
      {2, "FX_IN", 0, 1, 9, true},     // the primary queue, already open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " action " + std::to_string(c.action));
    EXPECT_EQ(open(c.action, c.name, c.mode), c.slot);
    EXPECT_EQ(tpConn.InfoMQS.queues[c.slot].slotType, c.type);
    EXPECT_EQ(readable(c.slot), c.input);
  }
  EXPECT_NE(daily_log().find(log_entry("tpOpenQ ", "I:C", "Queue FX_IN already opened, tpConn.InfoMQS.queues[1].mqhobj=" +
                                                          std::to_string(tpConn.InfoMQS.queues[1].mqhobj))),
            std::string::npos);
  // A name that differs only in case is another queue for the table.
  EXPECT_EQ(open(5, "fx_out", 1), tpFAILURE);
  EXPECT_EQ(tpConn.InfoMQS.queues[4].slotType, 11);
}

TEST_F(Queues, RefusalsAndTheirStatuses) {
  init();
  struct Case { int32_t action; std::string name; int32_t status; };
  const Case cases[] = {
      {6, "FX_OUT", tpBADPARAM},
      {-1, "FX_OUT", tpBADPARAM},
      {3, std::string(48, 'Q'), tpBADPARAM},  // longer than a slot can hold
      {3, "NOT_DEFINED", tpFAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.action, c.name.c_str()), c.status) << c.action << " " << c.name;
  int32_t slot = 0;
  EXPECT_EQ(tpOpenQ(3, nullptr, &slot, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpOpenQ(3, "FX_OUT", nullptr, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpCloseQ(64, 0, 0, 0), tpBADPARAM);
  const std::string log = daily_log();
  EXPECT_NE(log.find(log_entry("tpOpenQ ", "E:A", "Invalid tpAction passed")), std::string::npos);
  EXPECT_NE(log.find("MQOPEN ended with reason code 2085 opening NOT_DEFINED"), std::string::npos);
}

TEST_F(Queues, TemporaryQueuesTakeFreeSlotsAndTheLastReplyQueueWins) {
  init();
  const int32_t first = open(0, nullptr);
  const int32_t second = open(0, nullptr);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  const std::string generated = tpConn.InfoMQS.queues[second].name;
  EXPECT_TRUE(generated.starts_with("AMQ.")) << generated;
  EXPECT_NE(generated, std::string(tpConn.InfoMQS.queues[first].name));
  EXPECT_EQ(std::string(tpConn.replyQueueName), generated);
  EXPECT_TRUE(readable(second));
}

TEST_F(Queues, CloseKeepsTheSlotForTheNextOpen) {
  init();
  const int32_t slot = open(3, "OTHER");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(tpCloseQ(slot, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpConn.InfoMQS.queues[slot].mqhobj, 0);
  EXPECT_STREQ(tpConn.InfoMQS.queues[slot].name, "OTHER");
  EXPECT_EQ(tpCloseQ(slot, 0, 0, 0), tpFAILURE);  // nothing open there any more
  EXPECT_EQ(open(3, "OTHER"), slot);
  EXPECT_NE(tpConn.InfoMQS.queues[slot].mqhobj, 0);
}

TEST_F(Queues, FullTableStillOpensTheAlertQueueInItsSlot) {
  std::string names;
  for (int i = 3; i <= 63; ++i) names += "QUEUE=q" + std::to_string(i) + "\n";
  init(names.insert(0, "[LOCAL_QUEUES]\n"));
  EXPECT_EQ(open(5, "OTHER"), tpNOSLOT);
  EXPECT_NE(daily_log().find(log_entry("tpOpenQ", "W:C", "Unable to open queue, maximum queues utilized")),
            std::string::npos);
  EXPECT_EQ(open(5, "MON_ALERT_QUE"), 50);
}

TEST_F(Queues, FreeSlotSearchPassesOverTheAlertSlot) {
  std::string names = "[LOCAL_QUEUES]\n";
  for (int i = 3; i <= 49; ++i) names += "QUEUE=q" + std::to_string(i) + "\n";
  init(names);
  EXPECT_EQ(open(3, "OTHER"), 51);
  EXPECT_EQ(open(5, "MON_ALERT_QUE"), 50);
  EXPECT_STREQ(tpConn.InfoMQS.queues[51].name, "OTHER");
  EXPECT_NE(tpConn.InfoMQS.queues[51].mqhobj, 0);
}

}  // namespace
