// Setting and reading every field of the six records by number: widths, cuts, refused numbers,
// and the numbers that act on the response's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bounded.hpp"
#include "content/fields.hpp"
#include "fixture.hpp"

namespace creditgate_test {
namespace {

enum class Rec { request, response, row, facIss, facAmd, ibsIss, ibsOut };

struct FieldCase {
  Rec record;
  std::int32_t set;  // 0: no setter number
  std::int32_t get;  // 0: no getter number
  std::size_t width;
};

// Every field number of every record with the width it holds.
constexpr FieldCase kFields[] = {
    {Rec::request, 23, 23, 7},   {Rec::request, 4, 4, 4},     {Rec::request, 19, 19, 35},  {Rec::request, 22, 22, 10},
    {Rec::request, 6, 6, 8},     {Rec::request, 24, 24, 8},   {Rec::request, 20, 20, 1},   {Rec::request, 3, 3, 15},
    {Rec::request, 10, 10, 8},   {Rec::request, 11, 11, 15},  {Rec::request, 14, 14, 30},  {Rec::request, 5, 5, 3},
    {Rec::request, 2, 2, 22},    {Rec::request, 26, 26, 8},   {Rec::request, 8, 8, 8},     {Rec::request, 15, 15, 8},
    {Rec::request, 12, 12, 19},  {Rec::request, 21, 21, 5},   {Rec::request, 18, 18, 5},   {Rec::request, 1, 1, 8},
    {Rec::request, 16, 16, 1},   {Rec::request, 17, 17, 25},  {Rec::request, 9, 9, 30},    {Rec::request, 7, 7, 8},
    {Rec::request, 25, 25, 22},  {Rec::request, 13, 13, 1},
    {Rec::response, 79, 79, 7},  {Rec::response, 53, 53, 4},  {Rec::response, 75, 75, 35}, {Rec::response, 83, 83, 10},
    {Rec::response, 54, 54, 8},  {Rec::response, 82, 82, 8},  {Rec::response, 50, 50, 15}, {Rec::response, 72, 72, 3},
    {Rec::response, 80, 80, 10}, {Rec::response, 74, 74, 132}, {Rec::response, 57, 57, 132}, {Rec::response, 70, 70, 132},
    {Rec::response, 56, 56, 30}, {Rec::response, 55, 55, 1},
    {Rec::row, 67, 67, 8},       {Rec::row, 68, 68, 15},      {Rec::row, 63, 63, 3},       {Rec::row, 62, 62, 32},
    {Rec::row, 60, 60, 3},       {Rec::row, 59, 59, 32},      {Rec::row, 58, 58, 32},      {Rec::row, 66, 66, 32},
    {Rec::row, 65, 65, 32},      {Rec::row, 64, 64, 11},      {Rec::row, 61, 61, 11},      {Rec::row, 51, 51, 11},
    {Rec::row, 52, 52, 11},      {Rec::row, 73, 73, 1},       {Rec::row, 78, 78, 5},       {Rec::row, 76, 76, 32},
    {Rec::row, 77, 77, 32},      {Rec::row, 85, 85, 32},      {Rec::row, 86, 86, 32},
    {Rec::facIss, 23, 23, 7},    {Rec::facIss, 4, 4, 3},      {Rec::facIss, 19, 19, 35},   {Rec::facIss, 20, 20, 1},
    {Rec::facIss, 35, 35, 1},    {Rec::facIss, 27, 27, 1},    {Rec::facIss, 28, 28, 6},    {Rec::facIss, 11, 11, 10},
    {Rec::facIss, 5, 5, 3},      {Rec::facIss, 2, 2, 28},     {Rec::facIss, 34, 34, 4},    {Rec::facIss, 29, 29, 8},
    {Rec::facIss, 8, 8, 8},      {Rec::facIss, 30, 30, 8},    {Rec::facIss, 31, 31, 8},    {Rec::facIss, 32, 32, 8},
    {Rec::facIss, 7, 7, 8},      {Rec::facIss, 33, 33, 8},    {Rec::facIss, 16, 16, 1},
    {Rec::facAmd, 23, 23, 7},    {Rec::facAmd, 4, 4, 3},      {Rec::facAmd, 19, 19, 35},   {Rec::facAmd, 20, 20, 1},
    {Rec::facAmd, 35, 35, 1},    {Rec::facAmd, 11, 11, 10},   {Rec::facAmd, 7, 7, 8},      {Rec::facAmd, 8, 8, 8},
    {Rec::facAmd, 30, 30, 8},    {Rec::facAmd, 31, 31, 8},    {Rec::facAmd, 32, 32, 8},    {Rec::facAmd, 33, 33, 8},
    {Rec::facAmd, 28, 28, 6},    {Rec::facAmd, 2, 2, 12},     {Rec::facAmd, 3, 3, 10},     {Rec::facAmd, 16, 16, 1},
    {Rec::ibsIss, 1, 0, 3},      {Rec::ibsIss, 2, 0, 10},     {Rec::ibsIss, 3, 0, 3},      {Rec::ibsIss, 4, 0, 12},
    {Rec::ibsIss, 5, 0, 6},      {Rec::ibsIss, 6, 0, 1},      {Rec::ibsIss, 7, 0, 1},      {Rec::ibsIss, 19, 0, 6},
    {Rec::ibsIss, 8, 0, 3},      {Rec::ibsIss, 9, 0, 12},     {Rec::ibsIss, 10, 0, 1},     {Rec::ibsIss, 11, 0, 6},
    {Rec::ibsIss, 12, 0, 6},     {Rec::ibsIss, 13, 0, 6},     {Rec::ibsIss, 14, 0, 6},     {Rec::ibsIss, 15, 0, 12},
    {Rec::ibsIss, 16, 0, 6},     {Rec::ibsIss, 17, 0, 6},
    {Rec::ibsOut, 1, 0, 3},      {Rec::ibsOut, 23, 0, 15},    {Rec::ibsOut, 24, 0, 6},     {Rec::ibsOut, 2, 0, 10},
    {Rec::ibsOut, 8, 0, 3},      {Rec::ibsOut, 18, 0, 12},    {Rec::ibsOut, 12, 0, 6},     {Rec::ibsOut, 17, 0, 6},
    {Rec::ibsOut, 19, 0, 6},     {Rec::ibsOut, 20, 0, 12},    {Rec::ibsOut, 21, 0, 12},    {Rec::ibsOut, 22, 0, 12},
};

std::int32_t set(Rec record, std::int32_t number, const char* value) {
  switch (record) {
    case Rec::request:
    case Rec::response: return apbsSetLimitData(number, value);
    case Rec::row:
      apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
      apbsSetLimitData(LIM_NEXT_ROW, nullptr);
      return apbsSetLimitData(number, value);
    case Rec::facIss: return apSetFacIssData(number, value);
    case Rec::facAmd: return apSetFacAmdData(number, value);
    case Rec::ibsIss: return apSetIBSFacIssData(number, value);
    case Rec::ibsOut: return apSetIBSFacOutData(number, value);
  }
  return 0;
}

// The IBS records have no getter: their fields are read from the record through its table.
template <typename Record>
std::string read_member(const cg::FieldTable<Record>& table, const Record& record, std::int32_t number) {
  const cg::Field* f = table.by_set(number);
  return f ? std::string(cg::FieldTable<Record>::member(record, *f).data()) : "<no field>";
}

std::string get(Rec record, std::int32_t setNumber, std::int32_t getNumber) {
  char buffer[256];
  std::memset(buffer, '#', sizeof buffer);
  std::int32_t status = tpSUCCESS;
  switch (record) {
    case Rec::request:
    case Rec::response: status = apbsGetLimitData(getNumber, buffer, sizeof buffer); break;
    case Rec::row:
      apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
      apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
      status = apbsGetLimitData(getNumber, buffer, sizeof buffer);
      break;
    case Rec::facIss: status = apGetFacIssData(getNumber, buffer); break;
    case Rec::facAmd: status = apGetFacAmdData(getNumber, buffer); break;
    case Rec::ibsIss: return read_member(cg::kIBSFacIssFields, cg::records.ibsIss, setNumber);
    case Rec::ibsOut: return read_member(cg::kIBSFacOutFields, cg::records.ibsOut, setNumber);
  }
  return status == tpSUCCESS ? std::string(buffer) : "<status " + std::to_string(status) + ">";
}

class FieldsTest : public LimitTest {};

TEST_F(FieldsTest, EveryFieldHoldsItsWidthAndCutsLongerValues) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE("record " + std::to_string(static_cast<int>(c.record)) + " number " + std::to_string(c.set));
    const std::string exact(c.width, 'A');
    ASSERT_EQ(set(c.record, c.set, exact.c_str()), tpSUCCESS);
    EXPECT_EQ(get(c.record, c.set, c.get), exact);
    const std::string longer = std::string(c.width, 'B') + "CDEFG";
    ASSERT_EQ(set(c.record, c.set, longer.c_str()), tpSUCCESS);
    EXPECT_EQ(get(c.record, c.set, c.get), std::string(c.width, 'B'));
    ASSERT_EQ(set(c.record, c.set, ""), tpSUCCESS);
    EXPECT_EQ(get(c.record, c.set, c.get), "");
  }
}

TEST_F(FieldsTest, GetOnlyFieldsAreReadButNotSet) {
  // TRANTYPE, DATE and TIME of the facility records are filled by the operations, RSNUMRISKTYP by
  // the parser: their setter refuses them.
  for (std::int32_t number : {22, 6, 24}) {
    EXPECT_EQ(apSetFacIssData(number, "X"), apBADFIELD) << number;
    EXPECT_EQ(apSetFacAmdData(number, "X"), apBADFIELD) << number;
  }
  vxlink::copy_bounded(cg::records.facIss.TRANTYPE, "FACISS");
  vxlink::copy_bounded(cg::records.facAmd.TIME, "10:11:12");
  vxlink::copy_bounded(cg::records.response.rows[1].RSNUMRISKTYP, "002");
  EXPECT_EQ(get(Rec::facIss, 0, FAC_TRANTYPE), "FACISS");
  EXPECT_EQ(get(Rec::facAmd, 0, FAC_TIME), "10:11:12");
  EXPECT_EQ(apbsSetLimitData(LIM_RSNUMRISKTYP, "1"), apBADFIELD);
  EXPECT_EQ(get(Rec::row, 0, LIM_RSNUMRISKTYP), "002");
}

struct Refused {
  const char* function;
  std::vector<std::int32_t> numbers;
};

TEST_F(FieldsTest, NumbersOutsideTheTablesAreRefused) {
  const Refused cases[] = {
      {"apbsSetLimitData", {0, -1, 27, 49, 69, 71, 81, 84, 87, 104}},
      {"apbsGetLimitData", {0, -1, 27, 49, 69, 81, 87, 100, 101, 102}},
      {"apSetFacIssData", {0, 1, 3, 6, 9, 22, 24, 36, 103}},
      {"apSetFacAmdData", {0, 1, 5, 6, 22, 24, 27, 29, 34, 36}},
      {"apSetIBSFacIssData", {0, 18, 20, 23, 104 + 1}},
      {"apSetIBSFacOutData", {0, 3, 4, 25, 9}},
      {"apGetFacIssData", {0, 1, 3, 36, 104}},
      {"apGetFacAmdData", {0, 1, 5, 27, 29, 34, 104}},
  };
  for (const Refused& c : cases) {
    const std::string function = c.function;
    for (std::int32_t number : c.numbers) {
      SCOPED_TRACE(function + " " + std::to_string(number));
      char buffer[64] = "untouched";
      std::int32_t status = 0;
      if (function == "apbsSetLimitData") status = apbsSetLimitData(number, "VALUE");
      if (function == "apbsGetLimitData") status = apbsGetLimitData(number, buffer, sizeof buffer);
      if (function == "apSetFacIssData") status = apSetFacIssData(number, "VALUE");
      if (function == "apSetFacAmdData") status = apSetFacAmdData(number, "VALUE");
      if (function == "apSetIBSFacIssData") status = apSetIBSFacIssData(number, "VALUE");
      if (function == "apSetIBSFacOutData") status = apSetIBSFacOutData(number, "VALUE");
      if (function == "apGetFacIssData") status = apGetFacIssData(number, buffer);
      if (function == "apGetFacAmdData") status = apGetFacAmdData(number, buffer);
      EXPECT_EQ(status, apBADFIELD);
      // The credit getter leaves the buffer alone; the facility getters leave an empty text.
      if (function == "apbsGetLimitData") { EXPECT_STREQ(buffer, "untouched"); }
      if (function.starts_with("apGet")) { EXPECT_STREQ(buffer, ""); }
    }
  }
}

TEST_F(FieldsTest, CreditGetterNeverWritesPastTheLengthGiven) {
  apbsSetLimitData(LIM_RQREQUESTID, "ABCDEFGHIJ");
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 1), tpSUCCESS);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
  ASSERT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 4), tpSUCCESS);
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 0), tpBADPARAM);
  EXPECT_EQ(apbsGetLimitData(LIM_RQREQUESTID, nullptr, 8), tpBADPARAM);
  EXPECT_EQ(apbsSetLimitData(LIM_RQREQUESTID, nullptr), tpBADPARAM);
  EXPECT_EQ(apGetFacIssData(FAC_SOURCE, nullptr), tpBADPARAM);
}

TEST_F(FieldsTest, MaturityDateHasTwoNumbers) {
  apbsSetLimitData(LIM_RQMATDATE2, "20301231");
  EXPECT_EQ(get(Rec::request, 0, LIM_RQMATDATE), "20301231");
  apbsSetLimitData(LIM_RQMATDATE, "20290101");
  EXPECT_EQ(get(Rec::request, 0, LIM_RQMATDATE2), "20290101");
}

TEST_F(FieldsTest, DeclaredRowCountFollowsTheRowCountText) {
  const std::pair<const char*, std::int32_t> cases[] = {{"X", 0}, {"XYZ", 0}, {"005", 5}, {"12A", 12}, {" 7", 7},
                                                        {"-3", -3}, {"", 0}, {"ABC", 0}, {"9999", 999}};
  for (const auto& [text, rows] : cases) {
    ASSERT_EQ(apbsSetLimitData(LIM_RSNUMROWS, text), tpSUCCESS);
    EXPECT_EQ(cg::records.response.declaredRows, rows) << text;
  }
}

TEST_F(FieldsTest, RowsAreNumberedAndReadInOrder) {
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  apbsSetLimitData(LIM_RSFACILITYID, "SLOT0");  // before the first row: never a row of its own
  for (const char* id : {"FAC1", "FAC2", "FAC3"}) {
    ASSERT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpSUCCESS);
    ASSERT_EQ(apbsSetLimitData(LIM_RSFACILITYID, id), tpSUCCESS);
  }
  EXPECT_STREQ(cg::records.response.rows[0].RSROWNUM, "");
  EXPECT_STREQ(cg::records.response.rows[1].RSROWNUM, "F001");
  EXPECT_STREQ(cg::records.response.rows[3].RSROWNUM, "F003");

  char buffer[16];
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  for (const char* expected : {"1", "2", "3"}) {
    ASSERT_EQ(apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer), tpSUCCESS);
    EXPECT_STREQ(buffer, expected);
    apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string("FAC") + expected);
  }
  // The row-count text rewinds the read cursor.
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1");
  // Clearing empties the rows and starts numbering again.
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  apbsSetLimitData(LIM_NEXT_ROW, nullptr);
  EXPECT_STREQ(cg::records.response.rows[1].RSROWNUM, "F001");
  EXPECT_STREQ(cg::records.response.rows[1].RSFACILITYID, "");
  EXPECT_STREQ(cg::records.response.rows[2].RSROWNUM, "");
}

TEST_F(FieldsTest, RowsBeyondTheLastAreRefusedWithoutTouchingTheRecord) {
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  for (int row = 1; row <= LIM_MAX_ROWS; ++row) ASSERT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpSUCCESS);
  apbsSetLimitData(LIM_RSFACILITYID, "LAST");
  apbsSetLimitData(LIM_RSSTATE, "APPROVED");
  EXPECT_STREQ(cg::records.response.rows[LIM_MAX_ROWS].RSROWNUM, "F199");

  EXPECT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpFAILURE);
  EXPECT_EQ(apbsSetLimitData(LIM_RSFACILITYID, "BEYOND"), tpFAILURE);
  EXPECT_STREQ(cg::records.response.rows[LIM_MAX_ROWS].RSFACILITYID, "LAST");
  EXPECT_STREQ(cg::records.response.RSSTATE, "APPROVED");
  EXPECT_EQ(apbsSetLimitData(LIM_RSSTATE, "DECLINED"), tpSUCCESS);  // fields outside the rows still work

  char buffer[16];
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  for (int row = 1; row <= LIM_MAX_ROWS; ++row) apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "LAST");
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  EXPECT_EQ(apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer), tpFAILURE);
  EXPECT_STREQ(buffer, "");
}

TEST_F(FieldsTest, ClearNumbersEmptyTheirRecordOnly) {
  apSetFacIssData(FAC_SOURCE, "SRC");
  apSetFacAmdData(FAC_SOURCE, "SRC");
  apSetIBSFacOutData(IBSOUT_CURR, "EUR");
  EXPECT_EQ(apSetFacIssData(FAC_CLEAR, nullptr), tpSUCCESS);
  EXPECT_STREQ(cg::records.facIss.SOURCE, "");
  EXPECT_STREQ(cg::records.facAmd.SOURCE, "SRC");
  EXPECT_EQ(apSetIBSFacOutData(FAC_CLEAR, nullptr), tpSUCCESS);
  EXPECT_STREQ(cg::records.ibsOut.CURR, "");
  EXPECT_EQ(apbsSetLimitData(LIM_NO_CHANGE, nullptr), tpSUCCESS);
}

TEST_F(FieldsTest, OverridePasswordNeverReachesTheLog) {
  tpStartLog(2);
  apbsSetLimitData(LIM_RQOVERPSWRD, "S3CRET");
  apbsSetLimitData(LIM_RQOVERRIDE, "Y");
  char buffer[32];
  ::testing::internal::CaptureStdout();
  apbsGetLimitData(LIM_RQOVERPSWRD, buffer, sizeof buffer);
  apbsGetLimitData(LIM_RQOVERRIDE, buffer, sizeof buffer);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "Getting field number [17]"), 1u);
  EXPECT_EQ(out.find("S3CRET"), std::string::npos);
  EXPECT_NE(out.find("Returning the value [Y]"), std::string::npos);
}

}  // namespace
}  // namespace creditgate_test
