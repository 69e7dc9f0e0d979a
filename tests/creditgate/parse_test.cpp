// Parsing received bodies into the records: golden bodies of every kind, missing, unknown,
// prefixed, repeated and over-long fields, Latin-1 values, facility rows up to and past the
// record's limit, and bodies that are not parsed at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/creditgate/bodies.hpp"
#include "creditgate/content/records.hpp"
#include "tests/creditgate/receiving.hpp"

namespace creditgate_test {
namespace {

// Trailing newlines are stripped, so the parser gets the body alone, without the line end of the
// file.
std::string golden(const char* name) {
  std::string body = read_file(fs::path(CREDITGATE_GOLDEN) / (std::string(name) + ".xml"));
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return body;
}

// A failed get is reported with its field number, as the helper is called from loops where the
// line says little.
std::string get_limit(std::int32_t number) {
  char buffer[256] = {};
  EXPECT_EQ(apbsGetLimitData(number, buffer, sizeof buffer), tpSUCCESS) << number;
  return buffer;
}
// The facility getters take no buffer size, so the buffer must have the full FAC_FIELD_SIZE
// whatever the field.
std::string get_fac_iss(std::int32_t number) {
  char buffer[FAC_FIELD_SIZE] = {};
  EXPECT_EQ(apGetFacIssData(number, buffer), tpSUCCESS) << number;
  return buffer;
}
std::string get_fac_amd(std::int32_t number) {
  char buffer[FAC_FIELD_SIZE] = {};
  EXPECT_EQ(apGetFacAmdData(number, buffer), tpSUCCESS) << number;
  return buffer;
}

// Every settable field of every record holds a value, so that a parse shows what it cleared.
void fill_records() {
  // Request and response fields share one setter and one range of numbers; the two facility
  // records each have their own.
  fill(cg::kRequestFields, apbsSetLimitData);
  fill(cg::kResponseFields, apbsSetLimitData);
  fill(cg::kFacIssFields, apSetFacIssData);
  fill(cg::kFacAmdFields, apSetFacAmdData);
}

// The parsers look at the header of the message received last, not just at the body they are
// given. Each test therefore starts by receiving a real message marked XML, and can switch the
// format later with receive_with_format.
class ParseTest : public ReceivingTest {
 protected:
  void SetUp() override {
    ReceivingTest::SetUp();
    ASSERT_EQ(tpInitConn(), tpSUCCESS);
    ASSERT_EQ(tpOpenQ(TP_OPEN_PRIMARY, "LIM_001_INQ_QUE", &slot_, 0, 0, 0), tpSUCCESS);
    receive_with_format("XML");
  }

  // Receives a message whose header names the body format, as the parsers test it.
  void receive_with_format(std::string_view format) {
    // The body is only a carrier; the tests hand their own bodies to the parsers, and just the
    // header of this message matters.
    put("LIM_001_INQ_QUE", "<LIMIT></LIMIT>", "LIMIT", format);
    tpSetGetTimeOut(2000);
    std::vector<char> body(TP_MAX_MSG_SIZE);
    ASSERT_EQ(tpReceiveMsg(slot_, 0, body.data(), 0, 0, 0), tpSUCCESS);
    // Confirming takes the message off the queue, so the next call reads its own. The header stays
    // in force for the parsers afterwards.
    ASSERT_EQ(tpConfirmMsg(nullptr, 0, 0, 0), tpSUCCESS);
  }

 private:
  std::int32_t slot_ = 0;
};

// An empty value is a real expectation: the parse must have cleared what fill_records put there.
struct Expect {
  std::int32_t number;
  std::string value;
};

// The getter has to read the record that the parser fills, or the case would check values left by
// fill_records.
struct ParseCase {
  const char* name;
  std::string body;
  std::int32_t (*parse)(const char*);
  std::string (*get)(std::int32_t);
  std::vector<Expect> expected;
};

TEST_F(ParseTest, EveryMessageKindFillsItsRecord) {
  const std::string utf8 = "\xC3\x84nderung f\xC3\xBCr Z\xC3\xBCrich";
  const ParseCase cases[] = {
      {"credit issue", golden("credit_issue"), apbsParseLimitReq, get_limit,
       {{LIM_RQSOURCE, sample_value(23, 7)}, {LIM_RQTRANTYP, "CRISSUE"}, {LIM_RQAMOUNT, sample_value(2, 22)},
        {LIM_RQMATDATE, sample_value(15, 8)}, {LIM_RQOVERPSWRD, sample_value(17, 25)}, {LIM_RQEFFDATE, ""}}},
      {"credit amend", golden("credit_amend"), apbsParseLimitReq, get_limit,
       {{LIM_RQEXTERNALID, sample_value(9, 30)}, {LIM_RQINSTID, sample_value(14, 30)}, {LIM_RQAMOUNT, ""}}},
      {"credit delete", golden("credit_delete"), apbsParseLimitReq, get_limit,
       {{LIM_RQINSTID, sample_value(14, 30)}, {LIM_RQDATE, sample_value(6, 8)}, {LIM_RQOVERRIDE, ""}}},
      {"credit activate", golden("credit_activate"), apbsParseLimitReq, get_limit,
       {{LIM_RQOVERRIDE, "1"}, {LIM_RQDATE, ""}}},
      {"facility query", golden("facility_query"), apbsParseLimitReq, get_limit,
       {{LIM_RQBORROWER, sample_value(3, 15)}, {LIM_RQFXRATE, ""}}},
      // The routing fields of a facility issue are not taken; those of an amend are.
      {"facility issue", golden("facility_issue"), apParseFacIssReq, get_fac_iss,
       {{FAC_LIMITNUMBER, sample_value(11, 10)}, {FAC_LIMITAMT, sample_value(2, 28)}, {FAC_SOURCE, ""},
        {FAC_REQUESTID, ""}, {FAC_TRANTYPE, ""}}},
      // An IBS issue read by the receiver: the names the two kinds share are taken.
      {"IBS facility issue", golden("ibs_facility_issue"), apParseFacIssReq, get_fac_iss,
       {{FAC_LIMITNUMBER, sample_value(2, 10)}, {FAC_LIMITAMT, sample_value(9, 12)}, {FAC_ISSDATE, "11abcd"}}},
      {"facility amend", golden("facility_amend"), apParseFacAmdReq, get_fac_amd,
       {{FAC_SOURCE, sample_value(23, 7)}, {FAC_REQUESTID, sample_value(19, 35)}, {FAC_TRANTYPE, "FACAMD"},
        {FAC_LIMITAMT, sample_value(2, 12)}}},
      {"transaction response", golden("transaction_response"), apbsParseLimitResp, get_limit,
       {{LIM_RSSTATE, sample_value(80, 10)}, {LIM_RSMSGTEXT, sample_value(70, 132)}, {LIM_RSBORROWER, ""}}},
      {"missing, unknown, prefixed, repeated and full-width fields",
       "<LIMIT><RQSOURCE>SRC</RQSOURCE><RQUNKNOWN>x</RQUNKNOWN><RQDATEX>0101</RQDATEX><RQREQUESTID>" +
           std::string(35, 'r') + "</RQREQUESTID><RQINSTRUMENTID>A</RQINSTRUMENTID><RQINSTID>B</RQINSTID></LIMIT>",
       apbsParseLimitReq, get_limit,
       {{LIM_RQSOURCE, "SRC"}, {LIM_RQDATE, "0101"}, {LIM_RQREQUESTID, std::string(35, 'r')}, {LIM_RQINSTID, "B"},
        {LIM_RQBRANCH, ""}}},
      {"UTF-8 free text", "<LIMIT><RSMSGTEXT>" + utf8 + "</RSMSGTEXT></LIMIT>", apbsParseLimitResp, get_limit,
       {{LIM_RSMSGTEXT, utf8}, {LIM_RSSOURCE, ""}}},
      {"tab in a value", "<LIMIT><RSMSGTEXT>a\tb</RSMSGTEXT></LIMIT>", apbsParseLimitResp, get_limit,
       {{LIM_RSMSGTEXT, "a\tb"}}},
      {"no fields", "<LIMIT></LIMIT>", apParseFacAmdReq, get_fac_amd, {{FAC_SOURCE, ""}, {FAC_OVERRIDE, ""}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    fill_records();
    ASSERT_EQ(c.parse(c.body.c_str()), tpSUCCESS);
    for (const Expect& e : c.expected) EXPECT_EQ(c.get(e.number), e.value) << e.number;
  }
}

TEST_F(ParseTest, RowsComeBackInMessageOrderUpToTheRecordLimit) {
  for (int rows : {0, 1, 199, 250}) {
    SCOPED_TRACE(rows);
    std::string body = "<LIMIT><RSNUMROWS>" + std::to_string(rows) + "</RSNUMROWS>";
    for (int row = 1; row <= rows; ++row) {
      char id[8];
      std::snprintf(id, sizeof id, "F%03d", row % 1000);
      body += std::string("<") + id + "><RSROWNUM>" + id + "</RSROWNUM><RSFACILITYID>ID" + std::to_string(row) +
              "</RSFACILITYID><RSHOSTAMT>" + std::to_string(row * 10) + "</RSHOSTAMT></" + id + ">";
    }
    body += "</LIMIT>";
    // Whatever follows the rows in the records stays as it was.
    cg::records.currentRow = 7;
    fill(cg::kFacIssFields, apSetFacIssData);
    ASSERT_EQ(apbsParseLimitResp(body.c_str()), tpSUCCESS);
    EXPECT_EQ(daily_log().find("Rows beyond 199 ignored") != std::string::npos, rows > 199);
    EXPECT_EQ(cg::records.currentRow, 7);
    EXPECT_EQ(get_fac_iss(FAC_LIMITNUMBER), sample_value(11, 10));

    EXPECT_EQ(get_limit(LIM_RSNUMROWS), std::to_string(rows));
    const int readable = std::min(rows, 199);
    for (int row = 1; row <= readable; ++row) {
      ASSERT_EQ(get_limit(LIM_NEXT_READ_ROW), std::to_string(row));
      ASSERT_EQ(get_limit(LIM_RSFACILITYID), "ID" + std::to_string(row));
      ASSERT_EQ(get_limit(LIM_RSHOSTAMT), std::to_string(row * 10));
    }
    get_limit(LIM_NEXT_READ_ROW);
    if (rows < 199) { EXPECT_EQ(get_limit(LIM_RSFACILITYID), ""); }
  }
}

TEST_F(ParseTest, GoldenQueryResponseAndItsLogLines) {
  const std::string body = golden("query_response_rows");
  ASSERT_EQ(apbsParseLimitResp(body.c_str()), tpSUCCESS);
  const std::string out = daily_log();
  EXPECT_EQ(count(out, "Found next field ["), parse(body).size());
  EXPECT_NE(out.find(entry("apcsGetLimitResp", 'I', 'C', "Parsing XML message")), std::string::npos);
  EXPECT_NE(out.find("return from end parser v1"), std::string::npos);
  EXPECT_EQ(get_limit(LIM_RSNUMROWS), "002");
  for (int row = 1; row <= 2; ++row) {
    get_limit(LIM_NEXT_READ_ROW);
    EXPECT_EQ(get_limit(LIM_RSFACILITYID), (std::to_string(row) + sample_value(67, 8)).substr(0, 8));
  }
  // The other parsers log nothing.
  apbsParseLimitReq(golden("credit_issue").c_str());
  EXPECT_EQ(count(daily_log(), "Found next field ["), parse(body).size());
}

// Bodies a parser refuses: each gives a failure status and a log line naming why, and leaves its
// record cleared (neither part of the body nor the message before). A value is never cut: a cut
// amount is another amount.
TEST_F(ParseTest, RefusedBodiesLeaveTheRecordCleared) {
  using Parser = std::int32_t (*)(const char*);
  struct Record {
    Parser parse;
    std::int32_t number;  // a field every fill sets
    std::string (*get)(std::int32_t);
  };
  const Record records[] = {{apbsParseLimitReq, LIM_RQSOURCE, get_limit},
                            {apbsParseLimitResp, LIM_RSSOURCE, get_limit},
                            {apParseFacIssReq, FAC_LIMITNUMBER, get_fac_iss},
                            {apParseFacAmdReq, FAC_SOURCE, get_fac_amd}};
  const std::string amount = "0000000000000000000001000000000";  // 1,000,000,000 in 31 digits
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"binary", "\x89PNG\x01\x02\xff\xfe"},
      {"unclosed", "<LIMIT><RQSOURCE>SRC</RQSOURCE><SOURCE>S</SOURCE><LIMITNUMBER>1</LIMITNUMBER>"},
      {"doctype", "<!DOCTYPE LIMIT><LIMIT><RQSOURCE>SRC</RQSOURCE></LIMIT>"},
      {"control byte", "<LIMIT><RQSOURCE>S\x01" "C</RQSOURCE></LIMIT>"},
      {"NUL cut body", std::string("<LIMIT><RQSOURCE>SRC</RQSOURCE>\0</LIMIT>", 39)},
      {"overlong amount", "<LIMIT><RQSOURCE>SRC</RQSOURCE><RQAMOUNT>" + amount + "</RQAMOUNT><RSSOURCE>S</RSSOURCE>"
                          "<RSREJREAS>" + std::string(133, 'r') + "</RSREJREAS><LIMITAMT>" + amount +
                          "1</LIMITAMT><AMOUNT>" + amount + "</AMOUNT></LIMIT>"},
      {"line end in a value", "<LIMIT><RQREQUESTID>ID\n[forged]</RQREQUESTID><RSREQUESTID>ID\n</RSREQUESTID>"
                              "<TYPE>T\nX</TYPE><REQUESTID>R\r</REQUESTID></LIMIT>"},
      // One answer only: a field given twice, or one level off its place.
      {"field twice", "<LIMIT><RQAMOUNT>1</RQAMOUNT><RQAMOUNT>999999999</RQAMOUNT><RSSOURCE>A</RSSOURCE>"
                      "<RSSOURCE>B</RSSOURCE><LIMITNUMBER>1</LIMITNUMBER><LIMITNUMBER>2</LIMITNUMBER></LIMIT>"},
      {"prefixed field twice", "<LIMIT><RQAMOUNT>1</RQAMOUNT><RQAMOUNTX>9</RQAMOUNTX><RSSOURCE>A</RSSOURCE>"
                               "<RSSOURCEX>B</RSSOURCEX><LIMITNUMBER>1</LIMITNUMBER><LIMITNUMBERS>2</LIMITNUMBERS>"
                               "</LIMIT>"},
      {"one level too deep", "<LIMIT><X><RQAMOUNT>777</RQAMOUNT><RSSOURCE>S</RSSOURCE><LIMITNUMBER>1</LIMITNUMBER>"
                             "<SOURCE>S</SOURCE></X></LIMIT>"},
      // Values that are no text of their field: C1 controls and bytes that are no UTF-8 in free
      // text, anything but printable ASCII in a code.
      {"C1 control", "<LIMIT><RQBORROWER>a\xC2\x9B[2J</RQBORROWER><RSMSGTEXT>a\xC2\x9B" "b</RSMSGTEXT>"
                     "<ADVICEGUIDE>\xC2\x9B</ADVICEGUIDE><BORROWER>\xC2\x9B</BORROWER></LIMIT>"},
      {"no UTF-8", "<LIMIT><RQBORROWER>\xFF\xFE</RQBORROWER><RSMSGTEXT>Z\xFCrich</RSMSGTEXT>"
                   "<ADVICEGUIDE>\xFF\xFE</ADVICEGUIDE><BORROWER>\xC3</BORROWER></LIMIT>"},
      {"no ASCII code", "<LIMIT><RQSOURCE>\xC3\xA9</RQSOURCE><RSSOURCE>\xE9</RSSOURCE>"
                        "<LIMITNUMBER>\xC3\xA9</LIMITNUMBER><SOURCE>\xE9</SOURCE></LIMIT>"},
      {"overlong row field", "<LIMIT><F001><RSROWNUM>F001</RSROWNUM><RSFACILITYID>123456789</RSFACILITYID></F001>"
                             "<RQSOURCE>SOURCE12</RQSOURCE><LIMITNUMBER>12345678901</LIMITNUMBER>"
                             "<SOURCE>SOURCE12</SOURCE></LIMIT>"},
  };
  for (const Record& r : records) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(r.number));
      fill_records();
      cg::records.response.rows[1].RSFACILITYID[0] = 'X';
      EXPECT_EQ(r.parse(c.body.c_str()), tpFAILURE);
      EXPECT_EQ(r.get(r.number), "");
      EXPECT_EQ(cg::records.response.rows[1].RSFACILITYID[0] == 'X', r.parse != apbsParseLimitResp);
    }
  }
  EXPECT_NE(daily_log().find("Body refused: Field [RQAMOUNT] of 31 characters does not fit its 22"), std::string::npos);
  EXPECT_NE(daily_log().find("Body refused: Field [RQREQUESTID] holds a control byte"), std::string::npos);
  EXPECT_NE(daily_log().find("Body refused: Field [RQAMOUNT] given twice"), std::string::npos);
  EXPECT_NE(daily_log().find("Body refused: Field [RQAMOUNT] inside a group, not at its place"), std::string::npos);
  EXPECT_NE(daily_log().find("Body refused: Field [RSMSGTEXT] holds a control character or bytes that are no UTF-8"),
            std::string::npos);
  // Row fields belong in a row's group, once per row.
  for (const char* body : {"<LIMIT><RSFACILITYID>1</RSFACILITYID></LIMIT>",
                           "<LIMIT><F001><RSROWNUM>1</RSROWNUM><RSFACILITYID>1</RSFACILITYID>"
                           "<RSFACILITYID>2</RSFACILITYID></F001></LIMIT>"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(apbsParseLimitResp(body), tpFAILURE);
  }
  EXPECT_NE(daily_log().find("Body refused: Field [RSFACILITYID] outside the group it belongs to"), std::string::npos);

  // A header that does not say XML: nothing is parsed, and nothing of before is kept.
  receive_with_format("NONE");
  for (const Record& r : records) {
    fill_records();
    EXPECT_EQ(r.parse("<LIMIT><RQSOURCE>NEW</RQSOURCE></LIMIT>"), tpFAILURE);
    EXPECT_EQ(r.get(r.number), "");
  }
  EXPECT_NE(daily_log().find("Body not parsed: the header does not name the format XML"), std::string::npos);
  // A buffer of LIM_MSG_SIZE bytes without a terminator is not read past.
  receive_with_format("XML");
  fill_records();
  std::vector<char> unterminated(LIM_MSG_SIZE, 'x');
  EXPECT_EQ(apbsParseLimitReq(unterminated.data()), tpMSGTOOLARGE);
  EXPECT_EQ(get_limit(LIM_RQSOURCE), "");
  EXPECT_EQ(apbsParseLimitResp(nullptr), tpBADPARAM);
}

}  // namespace
}  // namespace creditgate_test
