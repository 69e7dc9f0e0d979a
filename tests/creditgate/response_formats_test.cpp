// Transaction and facility-query responses: golden bodies, the rows as balanced groups, the row
// block's odd slots, and the record's row limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/creditgate/bodies.hpp"
#include "tests/creditgate/fixture.hpp"

namespace creditgate_test {
namespace {

// A distinct value for a field of a row, at most its width.
std::string row_value(int row, std::int32_t number, std::size_t width) {
  return (std::to_string(row) + sample_value(number, width)).substr(0, width);
}

// Header fields and `rows` started rows of the response, each field a distinct value.
void fill_response(const char* numRows, int rows) {
  ASSERT_EQ(apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr), tpSUCCESS);
  for (const cg::Field& f : cg::kResponseFields.fields)
    if (f.set != 0 && f.set != LIM_RSNUMROWS) { ASSERT_EQ(apbsSetLimitData(f.set, sample_value(f.set, f.size - 1).c_str()), tpSUCCESS); }
  ASSERT_EQ(apbsSetLimitData(LIM_RSNUMROWS, numRows), tpSUCCESS);
  for (int row = 1; row <= rows; ++row) {
    ASSERT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpSUCCESS);
    for (const cg::Field& f : cg::kRowFields.fields) {
      if (f.set != 0) { ASSERT_EQ(apbsSetLimitData(f.set, row_value(row, f.set, f.size - 1).c_str()), tpSUCCESS); }
    }
  }
}

std::pair<std::int32_t, std::string> format(std::int32_t (*fn)(std::int32_t, char*, std::int32_t),
                                            std::int32_t code = LIM_FORMAT_XML) {
  std::string out(LIM_MSG_SIZE, '\0');
  const std::int32_t status = fn(code, out.data(), LIM_MSG_SIZE);
  out.resize(std::strlen(out.c_str()));
  return {status, out};
}

class ResponseFormatsTest : public LimitTest {
 protected:
  void SetUp() override {
    LimitTest::SetUp();
    ASSERT_EQ(cg::load_role_descriptors(2), tpSUCCESS);
  }
};

TEST_F(ResponseFormatsTest, ResponsesWriteTheirGoldenBodies) {
  struct Case {
    const char* golden;
    std::int32_t (*format)(std::int32_t, char*, std::int32_t);
    const char* numRows;
    int rows;
  };
  const bool update = std::getenv("CREDITGATE_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : {Case{"transaction_response", apbsFormatTranResp, "000", 0},
                        Case{"query_response_rows", apbsFormatQueryResp, "002", 2},
                        Case{"query_response_none", apbsFormatQueryResp, "X", 0}}) {
    SCOPED_TRACE(c.golden);
    fill_response(c.numRows, c.rows);
    const auto [status, body] = format(c.format);
    ASSERT_EQ(status, tpSUCCESS);
    const fs::path golden = fs::path(CREDITGATE_GOLDEN) / (std::string(c.golden) + ".xml");
    if (update) write_file(golden, body + "\n");
    EXPECT_EQ(body + "\n", read_file(golden));
  }
  // Without rows the answer carries its state and no count; with rows, the count and no state.
  const std::string none = read_file(fs::path(CREDITGATE_GOLDEN) / "query_response_none.xml");
  EXPECT_NE(none.find("<RSSTATE>"), std::string::npos);
  EXPECT_EQ(none.find("<RSNUMROWS>"), std::string::npos);
  EXPECT_EQ(none.find("<F001>"), std::string::npos);
  const std::string rows = read_file(fs::path(CREDITGATE_GOLDEN) / "query_response_rows.xml");
  EXPECT_EQ(rows.find("<RSSTATE>"), std::string::npos);
  EXPECT_NE(rows.find("<RSNUMROWS>002</RSNUMROWS><F001><RSROWNUM>F001</RSROWNUM>"), std::string::npos);
  EXPECT_NE(rows.find("</F001><F002><RSROWNUM>F002</RSROWNUM>"), std::string::npos);
  EXPECT_EQ(rows.find("RSNUMRISKTYP"), std::string::npos);
}

TEST_F(ResponseFormatsTest, EveryDeclaredRowIsOneBalancedGroupWithinTheRecordLimit) {
  struct Case {
    const char* numRows;
    int started;
    std::size_t groups;
  };
  // Rows of two fields, so that 199 of them fit one message.
  write("apQResp_desc.dat", desc_file({"RSSOURCE", "RSNUMROWS", "RSROWNUM", "RSFACILITYID"}));
  ASSERT_EQ(cg::load_data_desc("apQResp_desc.dat", cg::descriptor_slots(cg::DescTable::qResp)), tpSUCCESS);
  for (cg::LimFieldDesc& slot : cg::descriptor_slots(cg::DescTable::qResp).subspan(4)) slot = cg::LimFieldDesc{};
  for (const Case c : {Case{"000", 0, 0}, Case{"001", 1, 1}, Case{"003", 2, 3}, Case{"199", 199, 199},
                       Case{"250", 199, 199}, Case{"-4", 1, 0}}) {
    SCOPED_TRACE(c.numRows);
    fill_response(c.numRows, c.started);
    tpStartLog(2);
    vxlink::testing::StdoutCapture printed;
    const auto [status, body] = format(apbsFormatQueryResp);
    const std::string out = printed.text();
    ASSERT_EQ(status, tpSUCCESS);
    EXPECT_EQ(count(body, "<RSROWNUM>"), c.groups);
    EXPECT_EQ(count(body, "</F"), c.groups);
    EXPECT_EQ(count(out, "Field Name not found [4] []"), c.groups);
    EXPECT_EQ(out.find("cut to 199") != std::string::npos, std::string(c.numRows) == "250");
    if (c.groups == 3) {
      // A declared row never started is emitted empty, under its own number.
      EXPECT_NE(body.find("<F003><RSROWNUM>F003</RSROWNUM><RSFACILITYID/></F003>"), std::string::npos) << body;
    }
    // The whole body reads back: every group was closed.
    EXPECT_FALSE(parse(body).empty());
  }
}

TEST_F(ResponseFormatsTest, OddSlotsInsideTheRowBlockAreSkipped) {
  // An unknown name and an empty slot among the row names, a header name after the rows.
  write("apQResp_desc.dat", desc_file({"RSSOURCE", "RSNUMROWS", "RSROWNUM", "RSFACILITYID", "RSUNKNOWN", "",
                                       "RSFACCURR", "RSREJREAS"}));
  ASSERT_EQ(cg::load_data_desc("apQResp_desc.dat", cg::descriptor_slots(cg::DescTable::qResp)), tpSUCCESS);
  // Slots beyond the file keep what the sample held: clear them so that only the file counts.
  for (cg::LimFieldDesc& slot : cg::descriptor_slots(cg::DescTable::qResp).subspan(8)) slot = cg::LimFieldDesc{};
  fill_response("002", 2);
  const Fields expected = {
      {"RSSOURCE", sample_value(79, 7)},        {"RSNUMROWS", "002"},
      {"RSROWNUM", "F001"},                     {"RSFACILITYID", row_value(1, 67, 8)},
      {"RSFACCURR", row_value(1, 60, 3)},       {"RSROWNUM", "F002"},
      {"RSFACILITYID", row_value(2, 67, 8)},    {"RSFACCURR", row_value(2, 60, 3)},
      {"RSREJREAS", sample_value(74, 132)},
  };
  const auto [status, body] = format(apbsFormatQueryResp);
  ASSERT_EQ(status, tpSUCCESS);
  EXPECT_EQ(parse(body), expected) << body;
  EXPECT_EQ(count(body, "</F"), 2u);
}

TEST_F(ResponseFormatsTest, RefusedFormatCodes) {
  fill_response("001", 1);
  for (auto fn : {apbsFormatTranResp, apbsFormatQueryResp}) {
    const auto [status, body] = format(fn, 1);
    EXPECT_EQ(status, tpFAILURE);
    EXPECT_EQ(body, "");
  }
}

}  // namespace
}  // namespace creditgate_test
