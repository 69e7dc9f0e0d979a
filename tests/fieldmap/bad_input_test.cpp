// Bodies the reader must refuse, or carry only in part, without crashing, hanging or reading or
// writing outside a buffer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/fieldmap/body_io.hpp"
#include "fieldmap.h"
#include "fieldmap/reader.hpp"

namespace fieldmap_test {
namespace {

// Reserves the whole length first, so even 200000 copies are appended without reallocating.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Puts the text inside the root element unescaped, so a row can hand over broken markup exactly as
// written.
std::string limit(const std::string& inside) { return "<LIMIT>" + inside + "</LIMIT>"; }

struct BadInput {
  const char* label;
  std::string body;
  std::int32_t status;  // of dmParseMsg, and what ends the dmGetNextField loop when not success
  std::size_t fields;   // delivered
};

// In billion_laughs, c stands for ten b, each ten a, each ten letters: 1000 characters if
// expanded. The nul_inside_value literal has its NUL at index 11, so the C call sees just
// "<LIMIT><A>1", an unclosed body. In body_over_4_MiB the value alone has DM_BODY_MAX bytes and
// the 22 bytes of tags push it over. The rows name_of_60 and value_of_300 succeed because excess
// length is cut, not refused.
const std::vector<BadInput> kBadInputs = {
    {"empty_body", "", DM_BADBODY, 0},
    {"text_without_root", "RQSOURCE=TRADE01", DM_BADBODY, 0},
    {"unclosed_elements", "<LIMIT><RQSOURCE>TRADE01</RQSOURCE><RQBRANCH>ZRH", DM_BADBODY, 0},
    {"mismatched_tags", "<LIMIT><RQSOURCE>TRADE01</RQBRANCH></LIMIT>", DM_BADBODY, 0},
    {"value_of_64_KiB", limit("<TEXT>" + std::string(64 * 1024, 'v') + "</TEXT>"), DM_SUCCESS, 1},
    {"200000_levels", limit(repeat("<A>", 200000) + "x" + repeat("</A>", 200000)), DM_BADBODY, 0},
    {"200000_levels_unclosed", "<LIMIT>" + repeat("<A>", 200000), DM_BADBODY, 0},
    {"billion_laughs",
     "<!DOCTYPE LIMIT [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><LIMIT><RQSOURCE>&c;</RQSOURCE></LIMIT>",
     DM_BADBODY, 0},
    {"external_entity",
     "<!DOCTYPE LIMIT [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><LIMIT><A>&x;</A></LIMIT>",
     DM_BADBODY, 0},
    {"entity_reference", limit("<A>a&amp;b</A>"), DM_BADBODY, 0},
    {"character_reference", limit("<A>&#65;</A>"), DM_BADBODY, 0},
    {"undeclared_reference", limit("<A>&c;</A>"), DM_BADBODY, 0},
    {"invalid_utf8_value_carried", limit("<A>\xff\xfe\xc3(\xe9</A>"), DM_SUCCESS, 1},
    {"invalid_utf8_name", limit("<\xff\xfe>1</\xff\xfe>"), DM_BADBODY, 0},
    {"nul_inside_value", std::string("<LIMIT><A>1\0</A></LIMIT>", 24), DM_BADBODY, 0},
    {"control_byte", limit("<A>\x01</A>"), DM_BADBODY, 0},
    {"cdata_end_inside_value", limit("<A>x]]>y</A>"), DM_BADBODY, 0},
    {"cdata_end_after_section", limit("<A><![CDATA[x]]>y]]></A>"), DM_BADBODY, 0},
    {"name_with_blank", limit("<RQ SOURCE>x</RQ SOURCE>"), DM_BADBODY, 0},
    {"name_of_60", limit("<" + std::string(60, 'N') + ">v</" + std::string(60, 'N') + ">"),
     DM_SUCCESS, 1},
    {"value_of_300", limit("<A>" + std::string(300, 'v') + "</A>"), DM_SUCCESS, 1},
    {"other_root", "<OTHER><A>1</A></OTHER>", DM_BADBODY, 0},
    {"group_in_group", limit("<F001><RSROWNUM>F001</RSROWNUM><F002><A>1</A></F002></F001>"),
     DM_BADBODY, 0},
    {"two_roots", limit("<A>1</A>") + "<LIMIT/>", DM_BADBODY, 0},
    {"text_after_root", limit("<A>1</A>") + "junk", DM_BADBODY, 0},
    {"text_beside_fields", limit("<A>1</A>loose"), DM_BADBODY, 0},
    {"declaration", "<?xml version=\"1.0\"?>" + limit("<A>1</A>"), DM_BADBODY, 0},
    {"processing_instruction", limit("<?run me?><A>1</A>"), DM_BADBODY, 0},
    {"comment", limit("<!-- c --><A>1</A>"), DM_BADBODY, 0},
    {"attribute", "<LIMIT><A kind=\"x\">1</A></LIMIT>", DM_BADBODY, 0},
    {"too_many_groups", limit(repeat("<G><A/></G>", 4097)), DM_BADBODY, 0},
    {"too_many_fields", limit(repeat("<A/>", 65537)), DM_BADBODY, 0},
    {"body_over_4_MiB", limit("<A>" + std::string(DM_BODY_MAX, 'v') + "</A>"), DM_TOOLARGE, 0},
    {"blank_lines_around_fields", "\n<LIMIT>\n  <A> </A>\n  <F001>\n<B/></F001>\n</LIMIT>\n",
     DM_SUCCESS, 2},
};

// googletest finds this overload through the argument's namespace; without it a failure would dump
// the row's raw bytes.
void PrintTo(const BadInput& row, std::ostream* os) { *os << row.label; }

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ClearStatusAndNothingUnsafeDelivered) {
  const BadInput& row = GetParam();
  const Read read = read_body(row.body);
  EXPECT_EQ(read.parse_status, row.status) << dmLastError();
  EXPECT_EQ(read.fields.size(), row.fields);
  // A parsed body ends the loop with DM_NOMORE. After a refused one the first dmGetNextField must
  // repeat the parse status, so body_over_4_MiB gives DM_TOOLARGE twice.
  EXPECT_EQ(read.last_status, row.status == DM_SUCCESS ? DM_NOMORE : row.status);
  if (row.status != DM_SUCCESS) {
    // read_body has already called dmEndParse, so the error text has to outlast the end of the
    // parse.
    EXPECT_NE(std::string(dmLastError()), "");
  }
  // The name buffer in read_body has 64 bytes, so a 60-character name delivered uncut would fit
  // there and be caught here.
  for (const auto& [name, value] : read.fields) {
    EXPECT_LE(name.size(), std::size_t{DM_NAME_MAX});
    EXPECT_LE(value.size(), std::size_t{DM_VALUE_MAX});
  }
}

// The label becomes the last part of the test name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.label); });

// The C calls cannot pass a NUL inside a body; the reader itself refuses one in a view.
TEST(ReaderRules, NulInsideViewIsRefused) {
  vxlink::fieldmap::Reader reader;
  // The 23 bytes before the NUL are a well-formed body by themselves. The explicit length of 27
  // keeps the NUL and the tail, so a reader that stopped at the NUL would wrongly succeed.
  const std::string body("<LIMIT><A>1</A></LIMIT>\0<B>", 27);
  EXPECT_EQ(reader.take(body).status, DM_BADBODY);
  EXPECT_EQ(reader.parse().status, DM_BADBODY);
  EXPECT_TRUE(reader.fields().empty());
}

// Latin-1 bytes and blank values come back exactly as they were sent.
TEST(ReaderRules, BytesAreCarriedUnchanged) {
  // The CR LF in C must survive, although usual XML line-end handling would make it a single LF.
  // Both spellings of an empty element give an empty value.
  const Read read = read_body(limit("<A>Z\xfcrich \xa3\xff</A><B>   </B><C>a\r\nb</C><D/><E></E>"));
  ASSERT_EQ(read.parse_status, DM_SUCCESS) << dmLastError();
  EXPECT_EQ(read.fields, (Fields{{"A", "Z\xfcrich \xa3\xff"}, {"B", "   "}, {"C", "a\r\nb"},
                                 {"D", ""}, {"E", ""}}));
}

// Names and values are cut at the callers' buffers (52 and 212 bytes), never written past them.
TEST(ReaderRules, LongNamesAndValuesAreCutAtTheBuffers) {
  struct Case {
    std::size_t name_length;
    std::size_t value_length;
  };
  // The pairs are an exact fit, one character too many in both, and two far beyond the limits.
  for (const Case c : {Case{DM_NAME_MAX, DM_VALUE_MAX}, Case{DM_NAME_MAX + 1, DM_VALUE_MAX + 1},
                       Case{60, 300}, Case{1, 64 * 1024}}) {
    const std::string name(c.name_length, 'N');
    const std::string value(c.value_length, 'v');
    // The body is a temporary that is gone after this statement, so parsing must not depend on the
    // pointer passed here.
    dmStartParse(limit("<" + name + ">" + value + "</" + name + ">").c_str());
    ASSERT_EQ(dmParseMsg(), DM_SUCCESS);

    constexpr char kCanary = '#';
    std::array<char, DM_STATE_SIZE> state{};
    // Each buffer has room for the longest text, its terminator and eight spare bytes. The first
    // spare byte, at index DM_NAME_MAX + 1 or DM_VALUE_MAX + 1, must still hold the canary
    // afterwards.
    std::array<char, DM_NAME_MAX + 1 + 8> name_buffer;
    std::array<char, DM_VALUE_MAX + 1 + 8> value_buffer;
    name_buffer.fill(kCanary);
    value_buffer.fill(kCanary);
    ASSERT_EQ(dmGetNextField(state.data(), name_buffer.data(), value_buffer.data()), DM_SUCCESS);
    EXPECT_EQ(std::string(name_buffer.data()), name.substr(0, DM_NAME_MAX));
    EXPECT_EQ(std::string(value_buffer.data()), value.substr(0, DM_VALUE_MAX));
    EXPECT_EQ(name_buffer[DM_NAME_MAX + 1], kCanary);
    EXPECT_EQ(value_buffer[DM_VALUE_MAX + 1], kCanary);
    dmEndParse();
  }
}

// A refused body delivers nothing, not even what an earlier body held.
TEST(ReaderRules, RefusedBodyDoesNotDeliverAnEarlierOne) {
  ASSERT_EQ(read_body(limit("<A>1</A>")).fields.size(), 1u);
  dmStartParse(limit("<A>1</A").c_str());
  EXPECT_EQ(dmParseMsg(), DM_BADBODY);
  std::array<char, DM_STATE_SIZE> state{};
  // Both buffers start with text, so the empty strings checked below prove that a failing call
  // clears them.
  char name[64] = "stale";
  char value[DM_VALUE_MAX + 1] = "stale";
  EXPECT_EQ(dmGetNextField(state.data(), name, value), DM_BADBODY);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(value, "");
}

}  // namespace
}  // namespace fieldmap_test
