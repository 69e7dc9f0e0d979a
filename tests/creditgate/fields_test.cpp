// Setting and reading every field of the six records by number: widths, cuts, refused numbers,
// and the numbers that act on the response's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/bounded.hpp"
#include "creditgate/content/fields.hpp"
#include "tests/creditgate/fixture.hpp"

namespace creditgate_test {
namespace {

// Seven targets for six records: row stands for the repeated part of the response, which needs a
// current row before its fields can be set or read.
enum class Rec { request, response, row, facIss, facAmd, ibsIss, ibsOut };

// The width counts characters without the terminating null. It belongs to the pair of record and
// number, not to the number alone: FAC_LIMITAMT holds 28 characters in facIss but 12 in facAmd.
struct FieldCase {
  Rec record;
  std::int32_t set;  // 0: no setter number
  std::int32_t get;  // 0: no getter number
  std::size_t width;
};

// Every field number of every record with the width it holds.
constexpr FieldCase kFields[] = {
    {Rec::request, LIM_RQSOURCE, LIM_RQSOURCE, 7},
    {Rec::request, LIM_RQBRANCH, LIM_RQBRANCH, 4},
    {Rec::request, LIM_RQREQUESTID, LIM_RQREQUESTID, 35},
    {Rec::request, LIM_RQTRANTYP, LIM_RQTRANTYP, 10},
    {Rec::request, LIM_RQDATE, LIM_RQDATE, 8},
    {Rec::request, LIM_RQTIME, LIM_RQTIME, 8},
    {Rec::request, LIM_RQRESPREQ, LIM_RQRESPREQ, 1},
    {Rec::request, LIM_RQBORROWER, LIM_RQBORROWER, 15},
    {Rec::request, LIM_RQFACILITYID, LIM_RQFACILITYID, 8},
    {Rec::request, LIM_RQFACILITYNUM, LIM_RQFACILITYNUM, 15},
    {Rec::request, LIM_RQINSTID, LIM_RQINSTID, 30},
    {Rec::request, LIM_RQCURRENCY, LIM_RQCURRENCY, 3},
    {Rec::request, LIM_RQAMOUNT, LIM_RQAMOUNT, 22},
    {Rec::request, LIM_RQVALUEDATE, LIM_RQVALUEDATE, 8},
    {Rec::request, LIM_RQMATDATE, LIM_RQMATDATE, 8},
    {Rec::request, LIM_RQMATDATE2, LIM_RQMATDATE2, 8},
    {Rec::request, LIM_RQFXRATE, LIM_RQFXRATE, 19},
    {Rec::request, LIM_RQRISKTYPE, LIM_RQRISKTYPE, 5},
    {Rec::request, LIM_RQPRICEOPT, LIM_RQPRICEOPT, 5},
    {Rec::request, LIM_RQADJEXPDATE, LIM_RQADJEXPDATE, 8},
    {Rec::request, LIM_RQOVERRIDE, LIM_RQOVERRIDE, 1},
    {Rec::request, LIM_RQOVERPSWRD, LIM_RQOVERPSWRD, 25},
    {Rec::request, LIM_RQEXTERNALID, LIM_RQEXTERNALID, 30},
    {Rec::request, LIM_RQEFFDATE, LIM_RQEFFDATE, 8},
    {Rec::request, LIM_RQTRANAMOUNT, LIM_RQTRANAMOUNT, 22},
    {Rec::request, LIM_RQINCDECIND, LIM_RQINCDECIND, 1},
    {Rec::response, LIM_RSSOURCE, LIM_RSSOURCE, 7},
    {Rec::response, LIM_RSBRANCH, LIM_RSBRANCH, 4},
    {Rec::response, LIM_RSREQUESTID, LIM_RSREQUESTID, 35},
    {Rec::response, LIM_RSTRANTYP, LIM_RSTRANTYP, 10},
    {Rec::response, LIM_RSDATE, LIM_RSDATE, 8},
    {Rec::response, LIM_RSTIME, LIM_RSTIME, 8},
    {Rec::response, LIM_RSBORROWER, LIM_RSBORROWER, 15},
    {Rec::response, LIM_RSNUMROWS, LIM_RSNUMROWS, 3},
    {Rec::response, LIM_RSSTATE, LIM_RSSTATE, 10},
    {Rec::response, LIM_RSREJREAS, LIM_RSREJREAS, 132},
    {Rec::response, LIM_RSEXPREAS, LIM_RSEXPREAS, 132},
    {Rec::response, LIM_RSMSGTEXT, LIM_RSMSGTEXT, 132},
    {Rec::response, LIM_RSEXTERNALID, LIM_RSEXTERNALID, 30},
    {Rec::response, LIM_RSDUPLICATE, LIM_RSDUPLICATE, 1},
    {Rec::row, LIM_RSFACILITYID, LIM_RSFACILITYID, 8},
    {Rec::row, LIM_RSFACILITYNO, LIM_RSFACILITYNO, 15},
    {Rec::row, LIM_RSFACGBLCURR, LIM_RSFACGBLCURR, 3},
    {Rec::row, LIM_RSFACGBLAMT, LIM_RSFACGBLAMT, 32},
    {Rec::row, LIM_RSFACCURR, LIM_RSFACCURR, 3},
    {Rec::row, LIM_RSFACCOMMAVAIL, LIM_RSFACCOMMAVAIL, 32},
    {Rec::row, LIM_RSFACAVAIL, LIM_RSFACAVAIL, 32},
    {Rec::row, LIM_RSFACPENDAVAIL, LIM_RSFACPENDAVAIL, 32},
    {Rec::row, LIM_RSFACOUTSTANDING, LIM_RSFACOUTSTANDING, 32},
    {Rec::row, LIM_RSFACISSDATE, LIM_RSFACISSDATE, 11},
    {Rec::row, LIM_RSFACEXPDATE, LIM_RSFACEXPDATE, 11},
    {Rec::row, LIM_RSBORREFFDATE, LIM_RSBORREFFDATE, 11},
    {Rec::row, LIM_RSBORREXPDATE, LIM_RSBORREXPDATE, 11},
    {Rec::row, LIM_RSPARTICIPATED, LIM_RSPARTICIPATED, 1},
    {Rec::row, LIM_RSRISKTYPE, LIM_RSRISKTYPE, 5},
    {Rec::row, LIM_RSRISKAVAIL, LIM_RSRISKAVAIL, 32},
    {Rec::row, LIM_RSRISKPEND, LIM_RSRISKPEND, 32},
    {Rec::row, LIM_RSBANKAMT, LIM_RSBANKAMT, 32},
    {Rec::row, LIM_RSHOSTAMT, LIM_RSHOSTAMT, 32},
    {Rec::facIss, FAC_SOURCE, FAC_SOURCE, 7},
    {Rec::facIss, FAC_BRANCH, FAC_BRANCH, 3},
    {Rec::facIss, FAC_REQUESTID, FAC_REQUESTID, 35},
    {Rec::facIss, FAC_RESPREQ, FAC_RESPREQ, 1},
    {Rec::facIss, FAC_POSDUP, FAC_POSDUP, 1},
    {Rec::facIss, FAC_ADVICEGUIDE, FAC_ADVICEGUIDE, 1},
    {Rec::facIss, FAC_TYPE, FAC_TYPE, 6},
    {Rec::facIss, FAC_LIMITNUMBER, FAC_LIMITNUMBER, 10},
    {Rec::facIss, FAC_LIMITCURR, FAC_LIMITCURR, 3},
    {Rec::facIss, FAC_LIMITAMT, FAC_LIMITAMT, 28},
    {Rec::facIss, FAC_REVOLVEIND, FAC_REVOLVEIND, 4},
    {Rec::facIss, FAC_ISSDATE, FAC_ISSDATE, 8},
    {Rec::facIss, FAC_EXPDATE, FAC_EXPDATE, 8},
    {Rec::facIss, FAC_REVDATE, FAC_REVDATE, 8},
    {Rec::facIss, FAC_DRAWDATE, FAC_DRAWDATE, 8},
    {Rec::facIss, FAC_LASTDRAWDATE, FAC_LASTDRAWDATE, 8},
    {Rec::facIss, FAC_EFFDATE, FAC_EFFDATE, 8},
    {Rec::facIss, FAC_LASTUPDDATE, FAC_LASTUPDDATE, 8},
    {Rec::facIss, FAC_OVERRIDE, FAC_OVERRIDE, 1},
    {Rec::facAmd, FAC_SOURCE, FAC_SOURCE, 7},
    {Rec::facAmd, FAC_BRANCH, FAC_BRANCH, 3},
    {Rec::facAmd, FAC_REQUESTID, FAC_REQUESTID, 35},
    {Rec::facAmd, FAC_RESPREQ, FAC_RESPREQ, 1},
    {Rec::facAmd, FAC_POSDUP, FAC_POSDUP, 1},
    {Rec::facAmd, FAC_LIMITNUMBER, FAC_LIMITNUMBER, 10},
    {Rec::facAmd, FAC_EFFDATE, FAC_EFFDATE, 8},
    {Rec::facAmd, FAC_EXPDATE, FAC_EXPDATE, 8},
    {Rec::facAmd, FAC_REVDATE, FAC_REVDATE, 8},
    {Rec::facAmd, FAC_DRAWDATE, FAC_DRAWDATE, 8},
    {Rec::facAmd, FAC_LASTDRAWDATE, FAC_LASTDRAWDATE, 8},
    {Rec::facAmd, FAC_LASTUPDDATE, FAC_LASTUPDDATE, 8},
    {Rec::facAmd, FAC_TYPE, FAC_TYPE, 6},
    {Rec::facAmd, FAC_LIMITAMT, FAC_LIMITAMT, 12},
    {Rec::facAmd, FAC_BORROWER, FAC_BORROWER, 10},
    {Rec::facAmd, FAC_OVERRIDE, FAC_OVERRIDE, 1},
    {Rec::ibsIss, IBSISS_ROUTEBRANCH, 0, 3},
    {Rec::ibsIss, IBSISS_LIMITNUMBER, 0, 10},
    {Rec::ibsIss, IBSISS_CAPCURR, 0, 3},
    {Rec::ibsIss, IBSISS_CAPAMT, 0, 12},
    {Rec::ibsIss, IBSISS_INTREVDATE, 0, 6},
    {Rec::ibsIss, IBSISS_GRP, 0, 1},
    {Rec::ibsIss, IBSISS_ADVICEGUIDE, 0, 1},
    {Rec::ibsIss, IBSISS_SPARE, 0, 6},
    {Rec::ibsIss, IBSISS_LIMITCURR, 0, 3},
    {Rec::ibsIss, IBSISS_LIMITAMT, 0, 12},
    {Rec::ibsIss, IBSISS_REVOLVEIND, 0, 1},
    {Rec::ibsIss, IBSISS_ISSDATE, 0, 6},
    {Rec::ibsIss, IBSISS_MATDATE, 0, 6},
    {Rec::ibsIss, IBSISS_REVDATE, 0, 6},
    {Rec::ibsIss, IBSISS_DRAWDATE, 0, 6},
    {Rec::ibsIss, IBSISS_SUBLIMITAMT, 0, 12},
    {Rec::ibsIss, IBSISS_LASTDRAWDATE, 0, 6},
    {Rec::ibsIss, IBSISS_EFFDATE, 0, 6},
    {Rec::ibsOut, IBSOUT_ROUTEBRANCH, 0, 3},
    {Rec::ibsOut, IBSOUT_INSTNUMBER, 0, 15},
    {Rec::ibsOut, IBSOUT_BUSDATE, 0, 6},
    {Rec::ibsOut, IBSOUT_LIMITNUMBER, 0, 10},
    {Rec::ibsOut, IBSOUT_CURR, 0, 3},
    {Rec::ibsOut, IBSOUT_AMOUNT, 0, 12},
    {Rec::ibsOut, IBSOUT_MATDATE, 0, 6},
    {Rec::ibsOut, IBSOUT_EFFDATE, 0, 6},
    {Rec::ibsOut, IBSOUT_TYPE, 0, 6},
    {Rec::ibsOut, IBSOUT_HISTFXRATE, 0, 12},
    {Rec::ibsOut, IBSOUT_ACTUALRATE, 0, 12},
    {Rec::ibsOut, IBSOUT_AMTFACCURR, 0, 12},
};

// Sends a value to the setter that belongs to the record and hands its status back, so that one
// table can drive all the setters.
std::int32_t set(Rec record, std::int32_t number, const char* value) {
  switch (record) {
    case Rec::request:
    case Rec::response: return apbsSetLimitData(number, value);
    case Rec::row:
      // Each call empties the response and opens row 1 anew, so the row number never grows over
      // the many table entries. It also means that nothing set in the response earlier survives a
      // call for a row field.
      apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
      apbsSetLimitData(LIM_NEXT_ROW, nullptr);
      return apbsSetLimitData(number, value);
    case Rec::facIss: return apSetFacIssData(number, value);
    case Rec::facAmd: return apSetFacAmdData(number, value);
    case Rec::ibsIss: return apSetIBSFacIssData(number, value);
    case Rec::ibsOut: return apSetIBSFacOutData(number, value);
  }
  // Reached only with a value outside the enumeration; the switch returns for each of its members.
  return 0;
}

// The IBS records have no getter: their fields are read from the record through its table.
template <typename Record>
std::string read_member(const cg::FieldTable<Record>& table, const Record& record, std::int32_t number) {
  // The lookup gives null for an unknown number; the marker text then fails the comparison instead
  // of the test reading through a null pointer.
  const cg::Field* f = table.by_set(number);
  return f ? std::string(cg::FieldTable<Record>::member(record, *f).data()) : "<no field>";
}

// Reads a field back as text. The setter number is used only for the two IBS records, the getter
// number for all the others, so callers may pass 0 for the one that does not apply.
std::string get(Rec record, std::int32_t setNumber, std::int32_t getNumber) {
  char buffer[256];
  // Filled with a visible character, so that a getter that writes no terminating null does not
  // pass for one that returned an empty or exact value.
  std::memset(buffer, '#', sizeof buffer);
  std::int32_t status = tpSUCCESS;
  switch (record) {
    case Rec::request:
    case Rec::response: status = apbsGetLimitData(getNumber, buffer, sizeof buffer); break;
    case Rec::row:
      // Reading the row count sets the read cursor back to before the first row, and the next call
      // moves it to row 1, the row that set() has just filled. Without the first call, each read
      // would move one row further.
      apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
      apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
      status = apbsGetLimitData(getNumber, buffer, sizeof buffer);
      break;
    // The facility getters take no length, so the buffer must be larger than their widest field,
    // which is 35 characters.
    case Rec::facIss: status = apGetFacIssData(getNumber, buffer); break;
    case Rec::facAmd: status = apGetFacAmdData(getNumber, buffer); break;
    case Rec::ibsIss: return read_member(cg::kIBSFacIssFields, cg::records.ibsIss, setNumber);
    case Rec::ibsOut: return read_member(cg::kIBSFacOutFields, cg::records.ibsOut, setNumber);
  }
  // A failed status becomes part of the text, so the comparison fails and shows the number.
  return status == tpSUCCESS ? std::string(buffer) : "<status " + std::to_string(status) + ">";
}

class FieldsTest : public LimitTest {};

TEST_F(FieldsTest, EveryFieldHoldsItsWidthAndCutsLongerValues) {
  // The three rounds run in this order on the same field, so each must fully replace the value
  // before it. For LIM_RQBRANCH with width 4, "AAAA" comes back whole, "BBBBCDEFG" comes back as
  // "BBBB", and "" leaves nothing of either.
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE("record " + std::to_string(static_cast<int>(c.record)) + " number " + std::to_string(c.set));
    const std::string exact(c.width, 'A');
    ASSERT_EQ(set(c.record, c.set, exact.c_str()), tpSUCCESS);
    EXPECT_EQ(get(c.record, c.set, c.get), exact);
    // The five extra characters differ from the filler, so a field that is one character too wide
    // would return a C at its end.
    const std::string longer = std::string(c.width, 'B') + "CDEFG";
    ASSERT_EQ(set(c.record, c.set, longer.c_str()), tpSUCCESS);
    EXPECT_EQ(get(c.record, c.set, c.get), std::string(c.width, 'B'));
    // An empty text is a valid value that empties the field; only a null pointer is refused.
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
  // Written straight into the records, because the setters refuse these fields.
  vxlink::copy_bounded(cg::records.facIss.TRANTYPE, "FACISS");
  vxlink::copy_bounded(cg::records.facAmd.TIME, "10:11:12");
  // Row 1 is the one to fill, because get() rewinds the cursor and then steps to the first row.
  vxlink::copy_bounded(cg::records.response.rows[1].RSNUMRISKTYP, "002");
  EXPECT_EQ(get(Rec::facIss, 0, FAC_TRANTYPE), "FACISS");
  EXPECT_EQ(get(Rec::facAmd, 0, FAC_TIME), "10:11:12");
  // The refused call must also leave the stored value alone, which the read on the next line
  // confirms with 002. The set() helper would not do here, since it clears the response first.
  EXPECT_EQ(apbsSetLimitData(LIM_RSNUMRISKTYP, "1"), apBADFIELD);
  EXPECT_EQ(get(Rec::row, 0, LIM_RSNUMRISKTYP), "002");
}

// The function is given by its name, since setters and getters differ in their parameters; the
// test picks the call by comparing that name.
struct Refused {
  const char* function;
  std::vector<std::int32_t> numbers;
};

TEST_F(FieldsTest, NumbersOutsideTheTablesAreRefused) {
  // The lists differ between setter and getter of the same record: 71, 84 and 104 are listed for
  // the credit setter alone, 100 to 102 for the credit getter alone. A number that becomes valid
  // for one function has to leave only that function's list.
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
      // Preset anew for each number, so that a getter that leaves the buffer alone can be told
      // from one that empties it.
      char buffer[64] = "untouched";
      std::int32_t status = 0;
      // Exactly one of these comparisons matches for each entry; a new function in the table needs
      // its own line here.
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
      // The prefix picks out the two facility getters only, because the credit getter begins with
      // "apbsGet".
      if (function.starts_with("apGet")) { EXPECT_STREQ(buffer, ""); }
    }
  }
}

TEST_F(FieldsTest, CreditGetterNeverWritesPastTheLengthGiven) {
  apbsSetLimitData(LIM_RQREQUESTID, "ABCDEFGHIJ");
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The length includes the terminating null, so a length of 1 has room for the null and nothing
  // else; the second byte must stay as it was.
  ASSERT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 1), tpSUCCESS);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
  // A length of 4 gives three characters and the null: "ABCDEFGHIJ" arrives as "ABC", with success
  // and no sign of the cut.
  ASSERT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 4), tpSUCCESS);
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(buffer[4], '#');
  // With a length of 0 not even the null would fit, so this is refused as a bad parameter rather
  // than answered with an empty text.
  EXPECT_EQ(apbsGetLimitData(LIM_RQREQUESTID, buffer, 0), tpBADPARAM);
  EXPECT_EQ(apbsGetLimitData(LIM_RQREQUESTID, nullptr, 8), tpBADPARAM);
  // A null value is refused for a field, while numbers that only act on the record, such as
  // LIM_CLEAR_RESPONSE, are called with null throughout these tests.
  EXPECT_EQ(apbsSetLimitData(LIM_RQREQUESTID, nullptr), tpBADPARAM);
  EXPECT_EQ(apGetFacIssData(FAC_SOURCE, nullptr), tpBADPARAM);
}

// Both numbers lead to the same field, so the value set last is read back through either of them.
TEST_F(FieldsTest, MaturityDateHasTwoNumbers) {
  apbsSetLimitData(LIM_RQMATDATE2, "20301231");
  EXPECT_EQ(get(Rec::request, 0, LIM_RQMATDATE), "20301231");
  apbsSetLimitData(LIM_RQMATDATE, "20290101");
  EXPECT_EQ(get(Rec::request, 0, LIM_RQMATDATE2), "20290101");
}

TEST_F(FieldsTest, DeclaredRowCountFollowsTheRowCountText) {
  // The text is first cut to the field's three characters and then read as a number, so "9999"
  // gives 999. A leading blank is skipped, reading stops at the first other character, and text
  // without digits gives 0. A negative count is kept as it is, so code that uses declaredRows has
  // to expect one.
  const std::pair<const char*, std::int32_t> cases[] = {{"X", 0}, {"XYZ", 0}, {"005", 5}, {"12A", 12}, {" 7", 7},
                                                        {"-3", -3}, {"", 0}, {"ABC", 0}, {"9999", 999}};
  for (const auto& [text, rows] : cases) {
    ASSERT_EQ(apbsSetLimitData(LIM_RSNUMROWS, text), tpSUCCESS);
    // The declared count comes from the text alone; no row has been opened here, so it says
    // nothing about how many rows are filled.
    EXPECT_EQ(cg::records.response.declaredRows, rows) << text;
  }
}

TEST_F(FieldsTest, RowsAreNumberedAndReadInOrder) {
  // Starts the row numbering afresh, so that the first LIM_NEXT_ROW below opens row 1.
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  apbsSetLimitData(LIM_RSFACILITYID, "SLOT0");  // before the first row: never a row of its own
  // A row has to be opened before its fields are set; the setter then writes into the row opened
  // last.
  for (const char* id : {"FAC1", "FAC2", "FAC3"}) {
    ASSERT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpSUCCESS);
    ASSERT_EQ(apbsSetLimitData(LIM_RSFACILITYID, id), tpSUCCESS);
  }
  // Slot 0 takes values set before any row is opened. It never gets a row number and the reading
  // below starts at row 1, so SLOT0 does not appear among the rows.
  EXPECT_STREQ(cg::records.response.rows[0].RSROWNUM, "");
  // The stored row number is an F and three digits, whereas the read cursor further down reports
  // plain "1".
  EXPECT_STREQ(cg::records.response.rows[1].RSROWNUM, "F001");
  EXPECT_STREQ(cg::records.response.rows[3].RSROWNUM, "F003");

  char buffer[16];
  // Called for its effect on the cursor; the text it returns is not used.
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  for (const char* expected : {"1", "2", "3"}) {
    ASSERT_EQ(apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer), tpSUCCESS);
    // The step returns the number of the row it has reached, and the field read after it comes
    // from that row.
    EXPECT_STREQ(buffer, expected);
    apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string("FAC") + expected);
  }
  // The row-count text rewinds the read cursor.
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  // After the rewind the next step is row 1 again; without it, the cursor would have gone past row
  // 3.
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1");
  // Clearing empties the rows and starts numbering again.
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  apbsSetLimitData(LIM_NEXT_ROW, nullptr);
  EXPECT_STREQ(cg::records.response.rows[1].RSROWNUM, "F001");
  EXPECT_STREQ(cg::records.response.rows[1].RSFACILITYID, "");
  // Row 2 had been filled before the clear and has not been opened again, so an empty number shows
  // that all rows were emptied and not just the one in use.
  EXPECT_STREQ(cg::records.response.rows[2].RSROWNUM, "");
}

TEST_F(FieldsTest, RowsBeyondTheLastAreRefusedWithoutTouchingTheRecord) {
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  // Rows run from 1 up to and including LIM_MAX_ROWS, so the array needs one element more than
  // that, for slot 0. F199 below puts the last row at 199.
  for (int row = 1; row <= LIM_MAX_ROWS; ++row) ASSERT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpSUCCESS);
  apbsSetLimitData(LIM_RSFACILITYID, "LAST");
  apbsSetLimitData(LIM_RSSTATE, "APPROVED");
  EXPECT_STREQ(cg::records.response.rows[LIM_MAX_ROWS].RSROWNUM, "F199");

  EXPECT_EQ(apbsSetLimitData(LIM_NEXT_ROW, nullptr), tpFAILURE);
  // After a refused row the row fields are refused too. Were they still accepted, BEYOND would
  // overwrite the last good row, which the next check guards.
  EXPECT_EQ(apbsSetLimitData(LIM_RSFACILITYID, "BEYOND"), tpFAILURE);
  EXPECT_STREQ(cg::records.response.rows[LIM_MAX_ROWS].RSFACILITYID, "LAST");
  EXPECT_STREQ(cg::records.response.RSSTATE, "APPROVED");
  EXPECT_EQ(apbsSetLimitData(LIM_RSSTATE, "DECLINED"), tpSUCCESS);  // fields outside the rows still work

  char buffer[16];
  apbsGetLimitData(LIM_RSNUMROWS, buffer, sizeof buffer);
  // As many steps as there are rows bring the read cursor exactly to the last one.
  for (int row = 1; row <= LIM_MAX_ROWS; ++row) apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "LAST");
  // Two steps beyond the last row. The statuses of the steps themselves are not checked, only that
  // the field read after them fails.
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  apbsGetLimitData(LIM_NEXT_READ_ROW, buffer, sizeof buffer);
  EXPECT_EQ(apbsGetLimitData(LIM_RSFACILITYID, buffer, sizeof buffer), tpFAILURE);
  // The failed read empties the buffer, so LAST from the read before cannot be taken for a value.
  // An unknown field number, by contrast, leaves the buffer untouched.
  EXPECT_STREQ(buffer, "");
}

TEST_F(FieldsTest, ClearNumbersEmptyTheirRecordOnly) {
  apSetFacIssData(FAC_SOURCE, "SRC");
  // The same field number is used for both facility records; the setter function alone decides
  // which one is written. That is why clearing one must not touch the other.
  apSetFacAmdData(FAC_SOURCE, "SRC");
  apSetIBSFacOutData(IBSOUT_CURR, "EUR");
  EXPECT_EQ(apSetFacIssData(FAC_CLEAR, nullptr), tpSUCCESS);
  EXPECT_STREQ(cg::records.facIss.SOURCE, "");
  EXPECT_STREQ(cg::records.facAmd.SOURCE, "SRC");
  // The facility clear number works for the IBS setter as well and takes a null value there too.
  EXPECT_EQ(apSetIBSFacOutData(FAC_CLEAR, nullptr), tpSUCCESS);
  EXPECT_STREQ(cg::records.ibsOut.CURR, "");
  // This number is accepted without a value and reports success.
  EXPECT_EQ(apbsSetLimitData(LIM_NO_CHANGE, nullptr), tpSUCCESS);
}

TEST_F(FieldsTest, OverridePasswordNeverReachesTheLog) {
  tpStartLog(2);
  apbsSetLimitData(LIM_RQOVERPSWRD, "S3CRET");
  apbsSetLimitData(LIM_RQOVERRIDE, "Y");
  char buffer[32];
  vxlink::testing::StdoutCapture printed;
  apbsGetLimitData(LIM_RQOVERPSWRD, buffer, sizeof buffer);
  apbsGetLimitData(LIM_RQOVERRIDE, buffer, sizeof buffer);
  const std::string out = printed.text();
  EXPECT_EQ(count(out, "Getting field number [17]"), 1u);
  EXPECT_EQ(out.find("S3CRET"), std::string::npos);
  EXPECT_NE(out.find("Returning the value [Y]"), std::string::npos);
}

}  // namespace
}  // namespace creditgate_test
