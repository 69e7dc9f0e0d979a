// Client and server operations in one process against a real queue manager: first use, the queue
// each request goes to with the fields the operation fills, the response types of the server, and
// the statuses of the reads. The whole road between processes is in the system tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "creditgate/content/records.hpp"
#include "tests/creditgate/receiving.hpp"

namespace creditgate_test {
namespace {

// The text of a record field after an operation.
std::string request_field(std::int32_t number) {
  // The buffer starts zeroed, so a call that writes nothing reads as an empty string. The status
  // is dropped, which lets a test call this just for the effect of a number such as
  // LIM_NEXT_READ_ROW.
  char buffer[64] = {};
  apbsGetLimitData(number, buffer, sizeof buffer);
  return buffer;
}

// Branch 001 picks the LIM_001 queues, and source, branch and request id joined give the message
// key SRC001REQ1 that the facility checks look for. The request time is left out on purpose, since
// the operation has to supply it.
void fill_request(const char* respReq) {
  apbsSetLimitData(LIM_RQSOURCE, "SRC");
  apbsSetLimitData(LIM_RQBRANCH, "001");
  apbsSetLimitData(LIM_RQREQUESTID, "REQ1");
  apbsSetLimitData(LIM_RQRESPREQ, respReq);
  apbsSetLimitData(LIM_RQAMOUNT, "1000");
}

class ClientOperationsTest : public LimitQueueTest {};

TEST_F(ClientOperationsTest, EachRequestGoesToTheQueueOfItsType) {
  struct Case {
    const char* name;
    std::int32_t (*operation)();
    const char* queue;
    const char* respReq;  // set before the call
    const char* respReqAfter;
  };
  const Case cases[] = {
      {"issue", apcsIssueLimitCr, "LIM_001_ISS_QUE", "", "Y"},
      {"amend", apcsAmendLimitCr, "LIM_001_AMD_QUE", "N", "N"},
      {"delete", apcsDeleteLimitCr, "LIM_001_AMD_QUE", "X", "Y"},
      {"activate", apcsActivateLimitCr, "LIM_001_AMD_QUE", "Y", "Y"},
      {"facility query", apcsGetFacilities, "LIM_001_INQ_QUE", "N", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_request(c.respReq);
    ASSERT_EQ(c.operation(), tpSUCCESS);
    EXPECT_EQ(request_field(LIM_RQRESPREQ), c.respReqAfter);
    EXPECT_EQ(request_field(LIM_RQTIME).size(), 8u);
    const std::string got = take_messages(store(), c.queue);
    EXPECT_NE(got.find("<RQREQUESTID>REQ1</RQREQUESTID>"), std::string::npos) << got;
  }
  // Facility requests go to the ISS queue of the facility record's branch.
  apSetFacIssData(FAC_BRANCH, "001");
  apSetFacAmdData(FAC_BRANCH, "001");
  apSetFacAmdData(FAC_RESPREQ, "N");
  // Their message key is the credit request record's, whatever source and request id they carry.
  apSetFacIssData(FAC_SOURCE, "FSRC");
  apSetFacIssData(FAC_REQUESTID, "FREQ9");
  ASSERT_EQ(apIssueFacility(), tpSUCCESS);
  ASSERT_EQ(apAmendFacility(), tpSUCCESS);
  char text[FAC_FIELD_SIZE];
  apGetFacIssData(FAC_RESPREQ, text);
  EXPECT_STREQ(text, "Y");
  apGetFacAmdData(FAC_RESPREQ, text);
  EXPECT_STREQ(text, "N");
  apGetFacAmdData(FAC_DATE, text);
  EXPECT_EQ(std::string(text).size(), 8u);
  const std::string got = take_messages(store(), "LIM_001_ISS_QUE");
  EXPECT_NE(got.find("<FACISS>"), std::string::npos) << got;
  EXPECT_NE(got.find("<FACAMEND>"), std::string::npos) << got;
  EXPECT_EQ(count(got, "SRC001REQ1"), 2u) << got;
  EXPECT_EQ(got.find("FSRC001FREQ9"), std::string::npos) << got;
  const std::string log = daily_log();
  EXPECT_EQ(count(log, "Successfull Initialization"), 1u);
  EXPECT_NE(log.find(entry("apcscsIssueLimi", 'I', 'A', "Sending request to Issue new credit")), std::string::npos);
  EXPECT_NE(log.find(entry("apcsIAmendLimit", 'I', 'C', "Send using branch 001")), std::string::npos);
  EXPECT_NE(log.find(entry("apIssueFacility", 'I', 'C', "Successfully sent Request to Issue Facility")),
            std::string::npos);
}

TEST_F(ClientOperationsTest, FirstUseFailuresAndMandatoryFields) {
  // Without its initialization file nothing attaches, and the next operation tries again.
  fs::rename(dir() / "apinit_limit.dat", dir() / "held");
  EXPECT_EQ(apcsIssueLimitCr(), tpOPENFAIL);
  EXPECT_EQ(cg::limState.initialized, 0);
  fs::rename(dir() / "held", dir() / "apinit_limit.dat");
  // A request without its branch is not formatted; the attach has happened.
  fill_request("");
  apbsSetLimitData(LIM_RQBRANCH, "");
  EXPECT_EQ(apcsIssueLimitCr(), apEMPTYFIELD);
  EXPECT_EQ(cg::limState.initialized, cg::kAttached);
  EXPECT_NE(daily_log().find(entry("apcsIssueLimitCr", 'I', 'A', "Format Issue request failed")), std::string::npos);
  // No response waiting.
  EXPECT_EQ(apcsGetLimitResp(), tpNOMSG);
  EXPECT_NE(daily_log().find(entry("apcsGetLimitResp", 'I', 'C', "No messages found")), std::string::npos);
}

TEST_F(ClientOperationsTest, SendAcrossAQueueManagerRestartReconnectsAndSucceeds) {
  fill_request("");
  ASSERT_EQ(apcsIssueLimitCr(), tpSUCCESS);
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"stop", "QM1"}).exitCode, 0);
  // The queue manager comes back once the operation has found the connection lost, while it is
  // between its reconnection rounds (a short pause here).
  const vxlink::testing::ScopedEnv pause("LIM_RECONNECT_PAUSE_MS", "200");
  vxlink::testing::Background starter({{"/bin/sh", "-c",
                                        "for _ in $(seq 1000); do"
                                        "  grep -qs 'Client connection was disconnected' \"$1\"/VX*.log && exec \"$0\" start QM1;"
                                        "  sleep 0.01; "
                                        "done; exit 1",
                                        MQADMIN, dir().string()},
                                       {}, {}, {}});
  {
    vxlink::testing::StdoutCapture quiet;  // lines written while no log is open
    EXPECT_EQ(apcsIssueLimitCr(), tpSUCCESS);
  }
  EXPECT_EQ(starter.wait().exitCode, 0);
  const std::string log = daily_log();
  const std::size_t lost = log.find(entry("apcsIssueLimitCr", 'W', 'C', "Client connection was disconnected"));
  const std::size_t back = log.find(entry("apcsIssueLimitCr", 'W', 'C', "Successfully reconnected"));
  const std::size_t sent = log.rfind(entry("apcsIssueLimitCr", 'I', 'C', "Successfully sent Request to Issue Credit"));
  EXPECT_NE(lost, std::string::npos) << log;
  EXPECT_LT(lost, back);
  EXPECT_NE(back, std::string::npos);
  EXPECT_LT(back, sent);
  EXPECT_NE(sent, std::string::npos);
  EXPECT_EQ(depth(store(), "LIM_001_ISS_QUE"), "2");
}

// Built on ReceivingTest because its settings declare the request queues, without which the server
// operations could not open them for input.
class ReadingOperationsTest : public ReceivingTest {};

TEST_F(ReadingOperationsTest, ClientReadsResponsesOfBothKinds) {
  struct Case {
    const char* body;
    // A successful read returns the kind of response: 141 for the credit response and 140 for the
    // facility rows.
    std::int32_t status;
  };
  for (const Case c : {Case{"<LIMIT><RSTRANTYP>CRISSRESP</RSTRANTYP><RSSTATE>APPROVED</RSSTATE></LIMIT>", 141},
                       Case{"<LIMIT><RSTRANTYP>FACRESP</RSTRANTYP><RSNUMROWS>001</RSNUMROWS><F001><RSROWNUM>F001"
                            "</RSROWNUM><RSFACILITYID>FAC1</RSFACILITYID></F001></LIMIT>",
                            140}}) {
    put("CRD_CLNT_PRIM_QUE", c.body);
    EXPECT_EQ(apcsGetLimitResp(), c.status) << c.body;
    EXPECT_EQ(apbsConfirmLimit(), tpSUCCESS);
  }
  EXPECT_EQ(request_field(LIM_RSNUMROWS), "001");
  // Called for its effect only: it steps to the first row, whose fields the next get then reads.
  request_field(LIM_NEXT_READ_ROW);
  EXPECT_EQ(request_field(LIM_RSFACILITYID), "FAC1");
}

TEST_F(ReadingOperationsTest, ServerAnswersWithTheResponseTypeOfTheRequest) {
  struct Case {
    const char* requestType;
    std::int32_t (*answer)();
    const char* responseType;  // expected in the answer
  };
  // The first five pairs match, so the answer carries the type derived from the request. In the
  // last two the answering call does not fit the request type, and the caller's own MINE must go
  // out unchanged.
  const Case cases[] = {
      {"CRISSUE", apsPutTranResp, "CRISSRESP"},     {"CRAMEND", apsPutTranResp, "CRAMDRESP"},
      {"CRDELETE", apsPutTranResp, "CRDELRESP"},    {"CRACTIV", apsPutTranResp, "CRACTRESP"},
      {"FACQUERY", apsPutFacQueryResp, "FACRESP"},  {"FACQUERY", apsPutTranResp, "MINE"},
      {"CRISSUE", apsPutFacQueryResp, "MINE"},
  };
  EXPECT_EQ(apsGetNextRequest(), tpNOMSG);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requestType) + " -> " + c.responseType);
    put("LIM_001_ISS_QUE", std::string("<LIMIT><RQSOURCE>SRC</RQSOURCE><RQBRANCH>001</RQBRANCH><RQREQUESTID>R7") +
                               "</RQREQUESTID><RQTRANTYP>" + c.requestType + "</RQTRANTYP></LIMIT>",
        "LIMIT", "XML", "CRD_CLNT_PRIM_QUE");
    ASSERT_EQ(apsGetNextRequest(), tpSUCCESS);
    EXPECT_EQ(request_field(LIM_RQTRANTYP), c.requestType);
    // This number is a command and not a field, hence the null value. It has to run before the two
    // sets below, or it would wipe them.
    apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
    apbsSetLimitData(LIM_RSTRANTYP, "MINE");
    apbsSetLimitData(LIM_RSNUMROWS, "X");
    ASSERT_EQ(c.answer(), tpSUCCESS);
    ASSERT_EQ(apbsConfirmLimit(), tpSUCCESS);
    // Emptying the reply queue on each pass ties the answer found to this case alone.
    const std::string got = take_messages(store(), "CRD_CLNT_PRIM_QUE");
    EXPECT_NE(got.find(std::string("<RSTRANTYP>") + c.responseType + "</RSTRANTYP>"), std::string::npos) << got;
    EXPECT_EQ(request_field(LIM_RSTIME).size(), 8u);
  }
  EXPECT_EQ(depth(store(), "LIM_001_ISS_QUE"), "0");
}

TEST_F(ReadingOperationsTest, ServerLeavesAStrayMessageUnconfirmedAndUnparsed) {
  apbsSetLimitData(LIM_RQSOURCE, "KEPT");
  put("LIM_001_ISS_QUE", "<LIMIT><RQSOURCE>NEW</RQSOURCE></LIMIT>", "OTHER");
  EXPECT_EQ(apsGetNextRequest(), tpFAILURE);
  EXPECT_EQ(request_field(LIM_RQSOURCE), "KEPT");
  EXPECT_EQ(tpBackoutMsg(), tpSUCCESS);
  EXPECT_EQ(depth(store(), "LIM_001_ISS_QUE"), "1");
  EXPECT_NE(daily_log().find(entry("apsGetNextReque", 'E', 'A', "Failed to read request")), std::string::npos);
}

TEST_F(ReadingOperationsTest, IbsReceiverCopiesTheWholeRequest) {
  // Written before the first operation, because the settings are read when that operation
  // attaches. Branch 001 and type ISS lead the receiver to LIM_001_ISS_QUE.
  write("apinit_limit.dat", "[APPS]\nCLIENT=IBS\nSERVER=LIM\nBRANCH=001\nTRANTYP=ISS\n");
  put("LIM_001_ISS_QUE", "<FACISS><LIMITNUMBER>L1</LIMITNUMBER><SOURCE>S</SOURCE></FACISS>");
  // Filled with a visible byte, so that the zero expected in the last position must have been
  // written by the receiver over the full LIM_MSG_SIZE.
  std::vector<char> buffer(LIM_MSG_SIZE, 'u');
  ASSERT_EQ(apRcvFacility(buffer.data()), tpSUCCESS);
  EXPECT_EQ(buffer.back(), '\0');
  ASSERT_EQ(apParseFacIssReq(buffer.data()), tpSUCCESS);
  char text[FAC_FIELD_SIZE];
  apGetFacIssData(FAC_LIMITNUMBER, text);
  EXPECT_STREQ(text, "L1");
  EXPECT_EQ(apbsConfirmLimit(), tpSUCCESS);
  EXPECT_EQ(apRcvFacility(buffer.data()), tpNOMSG);
}

}  // namespace
}  // namespace creditgate_test
