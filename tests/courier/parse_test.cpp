#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "courier.h"
#include "courier/init_parse.hpp"

namespace {

TEST(ParseString, ClassifiesLinesAndCutsTokensToTheirBuffers) {
  // Both parts exceed the buffers: 200 and 150 characters are each cut to 127, leaving room for
  // the terminating null.
  const std::string long_token(200, 'k');
  const std::string long_item = long_token + "=" + std::string(150, 'v');
  struct Case { std::string line; int kind; std::string token; std::string value; };
  const Case cases[] = {
      {"[LOCAL_QUEUES]\n", 2, "LOCAL_QUEUES", ""},
      {"[LOGGING]", 2, "LOGGING", ""},  // last line of a file without a line end
      {"[LOGGING]\r\n", 2, "LOGGING", ""},
      {"[ logging ]\n", 2, "LOGGING", ""},
      {"[LOGGING\n", 2, "LOGGING", ""},
      {"[\n", 2, "", ""},
      {"QMGR = qm1\n", 3, "QMGR", "QM1"},
      {"\tkey\t=\tvalue with blanks \r\n", 3, "KEY", "VALUE WITH BLANKS"},
      {"KEY=A=B\n", 3, "KEY", "A=B"},
      {"KEY=\n", 3, "KEY", ""},
      {"KEY\n", 7, "", ""},
      {"# comment\n", 7, "", ""},
      {"=x\n", -1, "", ""},
      {"", 4, "", ""},
      {"\n", 4, "", ""},
      {" \t \r\n", 4, "", ""},
      {long_item, 3, std::string(127, 'K'), std::string(127, 'V')},
  };
  for (const Case& c : cases) {
    // One byte larger than the parser is told, and fresh for each case, so no token can remain
    // from the case before.
    char token[TP_TOKEN_SIZE + 1] = {};
    char value[TP_TOKEN_SIZE + 1] = {};
    token[TP_TOKEN_SIZE] = value[TP_TOKEN_SIZE] = '#';  // the byte after each buffer stays
    EXPECT_EQ(ParseString(c.line.c_str(), token, value), c.kind) << c.line;
    EXPECT_EQ(std::string(token), c.token) << c.line;
    EXPECT_EQ(std::string(value), c.value) << c.line;
    EXPECT_EQ(token[TP_TOKEN_SIZE], '#');
    EXPECT_EQ(value[TP_TOKEN_SIZE], '#');
  }
}

TEST(ParseString, RefusesNullArguments) {
  char token[TP_TOKEN_SIZE], value[TP_TOKEN_SIZE];
  EXPECT_EQ(ParseString(nullptr, token, value), tpBADPARAM);
  EXPECT_EQ(ParseString("A=B", nullptr, value), tpBADPARAM);
  EXPECT_EQ(ParseString("A=B", token, nullptr), tpBADPARAM);
}

TEST(ParseLine, KeepsTheOriginalCaseForCallersThatNeedIt) {
  const auto parsed = vxlink::courier::parse_line("LogPath = /var/Log/Vx \n");
  EXPECT_EQ(parsed.name, "LogPath");
  EXPECT_EQ(parsed.value, "/var/Log/Vx");
}

TEST(LeadingNumber, ReadsTheLeadingDecimalNumber) {
  struct Case { const char* text; std::int32_t number; };
  // Text without leading digits gives 0, and numbers out of range stop at the 32-bit limits
  // instead of wrapping.
  const Case cases[] = {{"5", 5},   {"+7", 7}, {"-3", -3}, {"12abc", 12}, {"abc", 0},
                        {"", 0},    {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(vxlink::courier::leading_number(c.text), c.number) << c.text;
}

}  // namespace
