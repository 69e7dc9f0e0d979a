// The request/response transport against a real queue manager: what a server reads and with
// which status, the queues a client sends to, the message numbers and the header of what it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "creditgate/operations/transport.hpp"
#include "tests/creditgate/receiving.hpp"

namespace creditgate_test {
namespace {

class ServerTransportTest : public ReceivingTest {
 protected:
  void SetUp() override {
    ReceivingTest::SetUp();
    ASSERT_EQ(cg::read_limit_init(), tpSUCCESS);
    ASSERT_EQ(apbsInitLimitServer("LIM"), tpSUCCESS);
    cg::limState.initialized = cg::kAttached;
  }

  std::int32_t receive(std::vector<char>& buffer) {
    buffer.assign(LIM_MSG_SIZE, 'u');
    return apbsRcvLimitReq(buffer.data(), "ISS", "LIM", "001");
  }
};

TEST_F(ServerTransportTest, ReceivedRequestsAndTheirStatuses) {
  // Bodies close to the largest message need a larger maximum than the interface sets.
  ASSERT_EQ(tpSetMaxMsgSize(TP_MAX_MSG_SIZE), tpSUCCESS);
  struct Case {
    const char* name;
    std::string interface;
    std::string body;
    std::int32_t status;
    std::string delivered;
  };
  const Case cases[] = {
      {"ampersands become blanks", "LIMIT", "x&y&&z", tpSUCCESS, "x y  z"},
      {"an ampersand inside CDATA leaves the body well-formed", "LIMIT",
       "<LIMIT><RQBORROWER><![CDATA[AT&T]]></RQBORROWER></LIMIT>", tpSUCCESS,
       "<LIMIT><RQBORROWER><![CDATA[AT T]]></RQBORROWER></LIMIT>"},
      {"five characters of the interface count", "LIMITX", "<LIMIT></LIMIT>", tpSUCCESS, "<LIMIT></LIMIT>"},
      // The interface is logged, its line end and escape byte escaped: a peer cannot forge entries.
      {"control bytes in the interface", "LIMIT\n[Fri\x1b[2J", "<LIMIT></LIMIT>", tpSUCCESS, "<LIMIT></LIMIT>"},
      {"another interface is delivered and refused", "FXRATE", "stray body", tpFAILURE, "stray body"},
      {"longest text", "LIMIT", std::string(LIM_MSG_SIZE - 1, 'a'), tpSUCCESS, std::string(LIM_MSG_SIZE - 1, 'a')},
      {"text too long", "LIMIT", std::string(LIM_MSG_SIZE, 'b'), tpMSGTOOLARGE, std::string(LIM_MSG_SIZE - 1, 'b')},
  };
  std::vector<char> buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("LIM_001_ISS_QUE", c.body, c.interface);
    EXPECT_EQ(receive(buffer), c.status);
    EXPECT_EQ(std::string(buffer.data()), c.delivered);
    // The caller's buffer is written whole: the text, then zeros.
    EXPECT_EQ(buffer.back(), '\0');
    if (c.delivered.starts_with("<LIMIT><RQBORROWER>")) {
      ASSERT_EQ(apbsParseLimitReq(buffer.data()), tpSUCCESS);
      char borrower[16];
      apbsGetLimitData(LIM_RQBORROWER, borrower, sizeof borrower);
      EXPECT_STREQ(borrower, "AT T");
    }
    EXPECT_EQ(apbsConfirmLimit(), tpSUCCESS);
  }
  const std::string log = daily_log();
  EXPECT_NE(log.find(entry("apbsRcvLimitReq", 'I', 'C', "Interface is:[LIMITX]")), std::string::npos);
  EXPECT_NE(log.find(entry("apbsRcvLimitReq", 'I', 'C', "Interface is:[LIMIT\\x0a[Fri\\x1b[2J]")), std::string::npos);
  EXPECT_EQ(log.find("\n[Fri\x1b"), std::string::npos);
  EXPECT_NE(log.find(entry("apbsRcvLimitReq", 'E', 'A', "Message not from LIMIT client.")), std::string::npos);
  // Nothing within the wait.
  EXPECT_EQ(receive(buffer), tpTIMEOUT);
  EXPECT_NE(daily_log().find(entry("apbsRcvLimitReq", 'I', 'C', "Reads finished on Limit [ISS] Queue")),
            std::string::npos);
}

TEST_F(ServerTransportTest, RefusedRequestStaysUnconfirmed) {
  put("LIM_001_ISS_QUE", "from elsewhere", "OTHER");
  std::vector<char> buffer;
  EXPECT_EQ(receive(buffer), tpFAILURE);
  EXPECT_EQ(tpBackoutMsg(), tpSUCCESS);
  EXPECT_EQ(depth(store(), "LIM_001_ISS_QUE"), "1");
}

TEST_F(ServerTransportTest, ResponseGoesToTheRequesterWithTheReadCommitted) {
  put("LIM_001_ISS_QUE", "<LIMIT><RQSOURCE>SRC</RQSOURCE></LIMIT>", "LIMIT", "XML", "CRD_CLNT_PRIM_QUE");
  std::vector<char> buffer;
  ASSERT_EQ(receive(buffer), tpSUCCESS);
  const int before = cg::limState.msgNumber;
  EXPECT_EQ(apbsSndLimitResp("<LIMIT><RSSOURCE>SRC</RSSOURCE></LIMIT>"), tpSUCCESS);
  EXPECT_EQ(cg::limState.msgNumber, before + 1);
  EXPECT_EQ(apbsConfirmLimit(), tpSUCCESS);
  EXPECT_EQ(depth(store(), "CRD_CLNT_PRIM_QUE"), "1");
  EXPECT_EQ(depth(store(), "LIM_001_ISS_QUE"), "0");
  // An empty body cannot be sent: the size setter refuses it, before anything is counted.
  EXPECT_EQ(apbsSndLimitResp(""), tpFAILURE);
  EXPECT_EQ(cg::limState.msgNumber, before + 1);
  EXPECT_NE(daily_log().find(entry("apbsSndLimitResp", 'E', 'A', "Failure to set message size:[0]")), std::string::npos);
}

class ClientTransportTest : public LimitQueueTest {
 protected:
  void SetUp() override {
    LimitQueueTest::SetUp();
    ASSERT_EQ(cg::read_limit_init(), tpSUCCESS);
    ASSERT_EQ(apbsInitLimitClient("CRD", 0), tpSUCCESS);
    cg::limState.initialized = cg::kAttached;
  }
};

TEST_F(ClientTransportTest, RequestQueuesOpenOnceAndEveryAttemptIsCounted) {
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", "QM1"}, "DEFINE QLOCAL(LIM_001_ISSUE_QUE)\n").exitCode, 0);
  cg::set_message_key("test", "SRC", "001", "REQ1");
  const int before = cg::limState.msgNumber;
  EXPECT_EQ(apbsSndLimitReq("<LIMIT></LIMIT>", "ISSUE7", "LIMSRV", "001"), tpSUCCESS);
  EXPECT_EQ(apbsSndLimitReq("<LIMIT></LIMIT>", "ISSUE7", "LIMSRV", "001XYZ"), tpSUCCESS);
  EXPECT_EQ(depth(store(), "LIM_001_ISSUE_QUE"), "2");
  std::string log = daily_log();
  EXPECT_EQ(count(log, "looking for queue [LIM_001_ISSUE_QUE]"), 1u);
  EXPECT_NE(log.find(entry("apbsSndLimitReq ", 'I', 'C', "Finding limit queue")), std::string::npos);
  // The header the server reads, persistent at priority 0.
  const auto shown = vxlink::testing::mqadmin(store(), {"browse", "--hex", "--count", "1", "QM1", "LIM_001_ISSUE_QUE"});
  EXPECT_NE(shown.out.find("PRIORITY(0) PERSISTENCE(1)"), std::string::npos) << shown.out;
  const std::string bytes = dumped_text(shown.out);
  for (const char* part : {"LIMIT.", "XML.", "01.00.", "SRC001REQ1.", "<LIMIT></LIMIT>"})
    EXPECT_NE(bytes.find(part), std::string::npos) << part << " in " << bytes;

  // Too large for the transport once the header is added: attempted, counted, mapped.
  EXPECT_EQ(apbsSndLimitReq(std::string(LIM_MSG_SIZE - 50, 'x').c_str(), "ISS", "LIM", "001"), tpFAILURE);
  EXPECT_EQ(cg::limState.msgNumber, before + 3);
  log = daily_log();
  EXPECT_NE(log.find("Unknown failure:[-209] when attempting to send Msg#:[" + std::to_string(before + 3) +
                     "] to Q:[LIM_001_ISS_QUE]"),
            std::string::npos)
      << log;
  // A queue the queue manager does not have: its open's status, nothing attempted.
  EXPECT_EQ(apbsSndLimitReq("<LIMIT></LIMIT>", "ISS", "LIM", "009"), tpFAILURE);
  EXPECT_EQ(cg::limState.msgNumber, before + 3);
}

TEST(MessageKey, LongerKeysAreCutTo40Characters) {
  cg::set_message_key("test", "SOURCE7", "0001", std::string(35, 'r'));
  EXPECT_EQ(std::string(cg::limState.interMsgKey), "SOURCE70001" + std::string(29, 'r'));
  cg::limState = cg::LimState{};
}

}  // namespace
}  // namespace creditgate_test
