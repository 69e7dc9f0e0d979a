// Bodies of every message the callers build come back field for field, in order, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fieldmap/body_io.hpp"
#include "fieldmap.h"

namespace fieldmap_test {
namespace {

// One message to write and read back; size counts the terminator as well as the text.
struct RoundTrip {
  const char* label;
  std::int32_t size;
  std::string message;
  std::vector<Item> items;
};

// The resize also cuts, so a name longer than 16 characters would lose its end. CURRCODE gets
// eight blanks.
std::string padded(std::string name) {  // a descriptor entry's 16-byte name
  name.resize(16, ' ');
  return name;
}

// Gives four ungrouped fields, then five for each row, so three rows make 19 fields. The group
// name changes with the row, which makes write_body close one group and open the next.
std::vector<Item> query_response_rows(int rows) {
  std::vector<Item> items{{"", "RSSOURCE", "LIMSRV1"}, {"", "RSREQUESTID", "REQ-000042"},
                          {"", "RSREJREAS", ""},      {"", "RSNUMROWS", "002"}};
  for (int row = 1; row <= rows; ++row) {
    char id[16];
    std::snprintf(id, sizeof id, "F%03d", row);
    // The id serves as group name and as value. Item holds strings, so the local buffer can be
    // reused for the next row.
    items.push_back({id, "RSROWNUM", id});
    items.push_back({id, "RSFACILITYID", "FAC" + std::to_string(row)});
    items.push_back({id, "RSFACCURR", "CHF"});
    items.push_back({id, "RSFACAVAIL", "000001234567.89"});
    items.push_back({id, "RSPARTICIPATED", "N"});
  }
  return items;
}

// The rows mix the cases that could change a field on the way: padded names, empty values, blanks
// around a value, Latin-1 bytes, line ends, markup characters and the CDATA end mark inside a
// text, and a message without fields.
const std::vector<RoundTrip> kRoundTrips = {
    {"fx_rate", 153, "FXRAT",
     {{"", padded("CURRCODE"), "USD"},
      {"", padded("RATEDATE"), "20240315"},
      {"", padded("SPOTRATE"), "0000001234.56789012"},
      {"", padded("INCURRFLAG"), "Y"}}},
    {"credit_issue", 25000, "LIMIT",
     {{"", "RQSOURCE", "TRADE01"},     {"", "RQBRANCH", "ZRH1"},
      {"", "RQREQUESTID", "20240315-000000000000000000000000001"},
      {"", "RQTRANTYP", "CRISSUE"},    {"", "RQDATE", "03152024"},
      {"", "RQTIME", "14:03:59"},      {"", "RQRESPREQ", "Y"},
      {"", "RQBORROWER", "BORR0001"},  {"", "RQFACILITYID", ""},
      {"", "RQAMOUNT", "1000000.00"},  {"", "RQCURRENCY", "EUR"},
      {"", "RQOVERPSWRD", "  spaced  "}}},
    {"credit_delete", 2000, "LIMIT",
     {{"", padded("RQSOURCE"), "TRADE01"}, {"", padded("RQTRANTYP"), "CRDELETE"},
      {"", padded("RQEXTERNALID"), "EXT/77"}, {"", padded("RQINSTRUMENTID"), "INS 1"}}},
    {"transaction_response", 25000, "LIMIT",
     {{"", "RSSTATE", "R"},
      {"", "RSMSGTEXT", "Limit < request & amount > available; see ]]> and ]]]]> marks"},
      {"", "RSDUPLICATE", "N"}}},
    {"query_response_groups", 25000, "LIMIT", query_response_rows(3)},
    {"facility_issue", 25000, "FACISS",
     {{"", "BRANCH", "ZRH1"}, {"", "TRANTYPE", "FACISS"}, {"", "LIMITAMT", "500000"},
      {"", "OVERRIDE", ""}}},
    {"facility_amend", 25000, "FACAMEND",
     {{"", "TRANTYPE", "FACAMD"}, {"", "BORROWER", "M\xfcller & S\xf6hne"}}},
    {"facility_outstanding", 25000, "FACOUT",
     {{"", "TRANTYPE", "FACOUT"}, {"", "ACTUALRATE ", "1.0842"}, {"", "AMTFACCURR", "12.5"}}},
    {"alert", 2000, "VXMON",
     {{"", "MSGTYP", "ALQ"},        {"", "LOCATION", "ZURICH"},
      {"", "SERVICE", "tpReceiveMsg"}, {"", "INTERFACE", "VXMON"},
      {"", "DATE", "03152024"},     {"", "TIME", "09:05:01"},
      {"", "ACTION", "4"},          {"", "TEXT", std::string(80, 'x') + "\t\r\n"},
      {"", "QUEDEPTH", "1500"}}},
    {"statistics_empty_service", 2000, "VXMON",
     {{"", "MSGTYP", "STM"}, {"", "SNDSTAT", "7"}, {"", "SNDSERV", ""}}},
    {"no_fields", 2000, "VXMON", {}},
};

// Cuts each section from its opening mark through its end mark, so "a<![CDATA[&]]>b" becomes "ab".
// It works on its own copy and expects each section to be closed, since the length to erase comes
// from the end mark.
std::string without_cdata(std::string body) {
  for (std::size_t at; (at = body.find("<![CDATA[")) != std::string::npos;)
    body.erase(at, body.find("]]>", at) + 3 - at);
  return body;
}

// Keeps failure output to the label instead of a byte dump of the row.
void PrintTo(const RoundTrip& row, std::ostream* os) { *os << row.label; }

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, FieldsComeBackInOrderAndUnchanged) {
  const RoundTrip& row = GetParam();
  const Written written = write_body(row.size, row.message, row.items);
  ASSERT_EQ(written.status, DM_SUCCESS) << dmLastError();
  // The text must be strictly shorter than the size, because the terminator needs a byte too.
  EXPECT_LT(written.body.size(), static_cast<std::size_t>(row.size));
  EXPECT_EQ(without_cdata(written.body).find('&'), std::string::npos)
      << "an '&' outside CDATA would be a reference: " << written.body;
  // Searching backwards from position 0 can match just at the start, so this checks that the body
  // begins with the root tag.
  EXPECT_EQ(written.body.rfind("<" + row.message + ">", 0), 0u) << written.body;

  Fields expected;
  for (const Item& item : row.items) {
    // Padding is expected to vanish from names but not from values: "ACTUALRATE " comes back
    // without its blank, while "  spaced  " keeps all four. Groups do not appear in the expected
    // list, as read_body returns a flat sequence.
    std::string name = item.name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    expected.emplace_back(name, item.value);
  }
  const Read read = read_body(written.body);
  EXPECT_EQ(read.parse_status, DM_SUCCESS) << dmLastError() << "\n" << written.body;
  EXPECT_EQ(read.last_status, DM_NOMORE);
  EXPECT_EQ(read.fields, expected) << written.body;
}

// Labels end up in test names, so a new row needs a unique one made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(CallerMessages, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& test) { return std::string(test.param.label); });

// The FX record's widest values, under the descriptor's padded names, fit the 153 bytes the
// FX interface gives, terminator included; the body then is exactly as the writer's form says.
TEST(WriterForm, LongestFxRateFitsIn153Bytes) {
  // The text is 134 bytes: 15 for the root tags and 24, 29, 40 and 26 for the fields. With the
  // terminator that makes 135. Were the names written with their padding, 60 more bytes would be
  // needed and the record would not fit.
  const Written written = write_body(153, "FXRAT",
                                     {{"", padded("CURRCODE"), "ZZZ"},
                                      {"", padded("RATEDATE"), "99991231"},
                                      {"", padded("SPOTRATE"), "9999999999.99999999"},
                                      {"", padded("INCURRFLAG"), "N"}});
  ASSERT_EQ(written.status, DM_SUCCESS) << dmLastError();
  EXPECT_EQ(written.body,
            "<FXRAT><CURRCODE>ZZZ</CURRCODE><RATEDATE>99991231</RATEDATE>"
            "<SPOTRATE>9999999999.99999999</SPOTRATE><INCURRFLAG>N</INCURRFLAG></FXRAT>");
  EXPECT_LE(written.body.size() + 1, 153u);
}

// All or nothing at the size boundary: a message that fits exactly is written whole; one byte
// less gives the empty text, and nothing is written past the size.
TEST(WriterForm, SizeBoundaryGivesWholeMessageOrEmptyText) {
  // The items include a character that needs protection and a group, so the boundary is tested
  // with more than plain text.
  const std::vector<Item> items{{"", "TEXT", "a<b"}, {"F001", "RSROWNUM", "F001"}};
  const Written whole = write_body(2000, "VXMON", items);
  ASSERT_EQ(whole.status, DM_SUCCESS);
  // The exact size is measured from a roomy write, plus one byte for the terminator, so it follows
  // any change in the written form.
  const auto exact = static_cast<std::int32_t>(whole.body.size() + 1);

  EXPECT_EQ(write_body(exact, "VXMON", items).body, whole.body);
  for (std::int32_t size : {exact - 1, exact - 4, 1}) {
    // Eight bytes beyond the exact size let an overrun show. That is why the calls are made
    // directly here: the buffer in write_body ends at the size and has no bytes to inspect after
    // it.
    std::vector<char> out(static_cast<std::size_t>(exact) + 8, 'X');
    dmStartFormat(size, "VXMON");
    dmPutNextField("TEXT", "a<b");
    dmStartGroup("F001");
    dmPutNextField("RSROWNUM", "F001");
    dmEndGroup("F001");
    EXPECT_EQ(dmEndFormat(out.data(), "VXMON"), DM_TOOLARGE) << size;
    EXPECT_EQ(out[0], '\0');
    // For exact - 4 the last 12 bytes must still be X: the four withheld and the eight spare.
    EXPECT_EQ(std::string(out.begin() + size, out.end()), std::string(out.size() - size, 'X'))
        << "written past size " << size;
  }
}

// Both group calls succeed, yet neither tag reaches the text when no field was put between them.
TEST(WriterForm, EmptyGroupLeavesNoTrace) {
  dmStartFormat(2000, "LIMIT");
  dmPutNextField("RSNUMROWS", "000");
  EXPECT_EQ(dmStartGroup("F001"), DM_SUCCESS);
  EXPECT_EQ(dmEndGroup("F001"), DM_SUCCESS);
  char out[2000];
  ASSERT_EQ(dmEndFormat(out, "LIMIT"), DM_SUCCESS);
  EXPECT_STREQ(out, "<LIMIT><RSNUMROWS>000</RSNUMROWS></LIMIT>");
}

// Names the writer cannot carry are skipped with a status; the fields around them stay.
TEST(WriterForm, UncarriedNamesAndValuesAreSkipped) {
  struct Case {
    const char* name;
    const char* value;
    std::int32_t status;
  };
  // The table below keeps a pointer into this string, so it must be declared first and outlive the
  // table.
  const std::string too_long(DM_NAME_MAX + 1, 'N');
  const Case cases[] = {
      {"RQ SOURCE", "x", DM_BADNAME},         {"", "x", DM_BADNAME},
      {"   ", "x", DM_BADNAME},               {"1ABC", "x", DM_BADNAME},
      {"N\xe4ME", "x", DM_BADNAME},           {"A<B", "x", DM_BADNAME},
      {too_long.c_str(), "x", DM_BADNAME},
      {"CTRL", "a\x01z", DM_BADVALUE},        {"ESC", "\x1b[0m", DM_BADVALUE},
  };
  for (const Case& c : cases) {
    dmStartFormat(2000, "VXMON");
    dmPutNextField("BEFORE", "1");
    EXPECT_EQ(dmPutNextField(c.name, c.value), c.status) << c.name;
    EXPECT_NE(std::string(dmLastError()), "");
    // A field put after the refused one shows that the message is still open and usable.
    dmPutNextField("AFTER", "2");
    char out[2000];
    ASSERT_EQ(dmEndFormat(out, "VXMON"), DM_SUCCESS);
    EXPECT_EQ(read_body(out).fields, (Fields{{"BEFORE", "1"}, {"AFTER", "2"}})) << c.name;
  }
  // The last message has ended, and 51 characters is still a permitted name length, so the failure
  // comes from the missing message and not from the name.
  EXPECT_EQ(dmPutNextField(std::string(51, 'N').c_str(), ""), DM_FAILURE) << "no message begun";
}

}  // namespace
}  // namespace fieldmap_test
