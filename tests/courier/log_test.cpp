/*
 * Checks the log in two steps. The first tests call the formatting and filter functions with fixed
 * times and compare the exact bytes; the later ones go through tpInitConn and look at the daily
 * log or at standard output. The level in tpConn.log decides what tpLogInfo writes, while
 * tpWriteLogInfo does not consult it. Entries begin with a line end rather than finish with one,
 * so the last entry closes the file without a newline.
 */
#include <string>

#include "common/bounded.hpp"
#include "tests/courier/fixture.hpp"
#include "courier/log.hpp"

namespace {

using namespace courier_test;
using namespace vxlink::courier;

// Fills the broken-down time directly, without mktime, so nothing is normalised and the weekday
// must be given to match the date, with 0 for Sunday. For March 2024 the fields become tm_year 124
// and tm_mon 2.
std::tm at(int year, int month, int day, int wday, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(LogFormat, EntryBytes) {
  // One date with a two-digit day and one with a single digit: the day is padded with a blank, the
  // time with zeros.
  const std::tm friday = at(2024, 3, 15, 5, 10, 15, 2);
  const std::tm tuesday = at(2024, 3, 5, 2, 9, 5, 0);
  // The tag is cut or padded on the left to 15 characters, so apReceiveFXRateXY loses its XY and
  // tp gets 13 blanks. Classes 0 to 4 become E, I, W, S and Q; actions 0 to 3 become A, C, N and
  // S, and 11 becomes C as well. Other numbers print a question mark.
  struct Case { std::tm when; const char* tag; int cls; int action; const char* text; const char* bytes; };
  const Case cases[] = {
      {friday, "apReceiveFXRate", 1, 1, "got it", "\n[Fri Mar 15 10:15:02]:[apReceiveFXRate]-I:C\n\t[got it]"},
      {friday, "apReceiveFXRateXY", 0, 0, "", "\n[Fri Mar 15 10:15:02]:[apReceiveFXRate]-E:A\n\t[]"},
      {tuesday, "tp", 2, 2, "w", "\n[Tue Mar  5 09:05:00]:[             tp]-W:N\n\t[w]"},
      {tuesday, "t", 3, 3, "s", "\n[Tue Mar  5 09:05:00]:[              t]-S:S\n\t[s]"},
      {tuesday, "t", 4, 11, "q", "\n[Tue Mar  5 09:05:00]:[              t]-Q:C\n\t[q]"},
      {tuesday, "t", 5, 12, "x", "\n[Tue Mar  5 09:05:00]:[              t]-?:?\n\t[x]"},
      {tuesday, "t", -1, -1, "x", "\n[Tue Mar  5 09:05:00]:[              t]-?:?\n\t[x]"},
      // Bytes from outside cannot forge an entry or reach a terminal; tabs, Latin-1 and the line
      // ends that begin or end the library's own texts stay.
      {tuesday, "t", 1, 1, "Interface is:[X]\n[Tue Mar  5 09:05:00]:[t]-E:A\n\t[forged\x1b[2J\r\x7f\x01]",
       "\n[Tue Mar  5 09:05:00]:[              t]-I:C\n\t[Interface is:[X]\\x0a[Tue Mar  5 09:05:00]:[t]-E:A"
       "\\x0a\t[forged\\x1b[2J\\x0d\\x7f\\x01]]"},
      {tuesday, "t\x1b\n", 1, 1, "\nsize\tZ\xfcrich\n", "\n[Tue Mar  5 09:05:00]:[      t\\x1b\\x0a]-I:C\n\t[\nsize\tZ\xfcrich\n]"},
  };
  // In the last case padding follows escaping: the tag grows to 9 characters, so 6 blanks go
  // before it.
  for (const Case& c : cases) EXPECT_EQ(log_entry_text(c.when, c.tag, c.cls, c.action, c.text), c.bytes) << c.tag;
  // A caller's text keeps no line end at all: its data may come first or last.
  EXPECT_EQ(log_entry_text(tuesday, "t", 1, 1, "\n[Tue Mar  5 09:05:00]:[t]-E:A\n", TextFrom::caller),
            "\n[Tue Mar  5 09:05:00]:[              t]-I:C\n\t[\\x0a[Tue Mar  5 09:05:00]:[t]-E:A\\x0a]");
}

TEST(LogFormat, BannerAndDailyFileName) {
  const std::tm tuesday = at(2024, 3, 5, 2, 9, 5, 0);
  EXPECT_EQ(log_banner_text(tuesday),
            "\n+------------------------------------------------+"
            "\n|               Courierline Startup             |"
            "\n|               Tue Mar  5 09:05:00              |"
            "\n+------------------------------------------------+");
  // The name holds month, day and year in that order, each at full width.
  EXPECT_EQ(daily_log_name(tuesday), "VX03052024.log");
  EXPECT_EQ(daily_log_name(at(1999, 12, 31, 5, 23, 59, 59)), "VX12311999.log");
}

TEST(LogFormat, LevelFilter) {
  // Classes error, information, warning, state, queue depth.
  struct Case { int level; bool written[5]; };
  const Case cases[] = {
      {-1, {true, false, false, true, true}}, {0, {true, false, false, true, true}},
      {1, {true, false, true, true, true}},   {2, {true, true, true, true, true}},
      {7, {true, true, true, true, true}},
  };
  // The class number is the index into the row, so the columns must stay in the order of the class
  // numbers.
  for (const Case& c : cases)
    for (int cls = 0; cls < 5; ++cls) EXPECT_EQ(level_lets_through(c.level, cls), c.written[cls]) << c.level << "/" << cls;
}

using Log = CourierTest;

TEST_F(Log, LevelsDecideWhatReachesTheFile) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_EQ(tpStartLog(0), tpSUCCESS);
  // An entry held back by the level still returns tpSUCCESS, so the status does not tell whether
  // anything was written. Only the log can show it.
  EXPECT_EQ(tpLogInfo("info at 0", "t", 1, 1, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpLogInfo("error at 0", "t", 0, 0, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpStartLog(1), tpSUCCESS);
  EXPECT_EQ(tpLogInfo("warning at 1", "t", 2, 1, 0, 0, 0), tpSUCCESS);
  // A refused level leaves the one in force, here 1, unlike the LOGLEVEL key of the init file.
  EXPECT_EQ(tpStartLog(3), tpBADPARAM);
  EXPECT_EQ(tpConn.log.logLevel, 1);
  // At level 1 tpLogInfo would drop an information entry; this call writes it all the same.
  EXPECT_EQ(tpWriteLogInfo("info written anyway", "t", 1, 1), tpSUCCESS);

  const std::string log = daily_log();
  EXPECT_EQ(log.find("info at 0"), std::string::npos);
  EXPECT_NE(log.find(log_entry("t", "E:A", "error at 0")), std::string::npos);
  EXPECT_NE(log.find(log_entry("t", "W:C", "warning at 1")), std::string::npos);
  EXPECT_NE(log.find(log_entry("tpStartLog", "E:C", "Invalid value:[3] selected for Logging Level - ignored")),
            std::string::npos);
  EXPECT_NE(log.find(log_entry("t", "I:C", "info written anyway")), std::string::npos);
  EXPECT_TRUE(log.ends_with("[info written anyway]"));

  // With alerts on but no queue opened, entries only go to the log.
  vxlink::copy_bounded(tpConn.settings.alerts, "Y");
  EXPECT_EQ(tpLogInfo("no alert yet", "t", 0, 0, 0, 0, 0), tpSUCCESS);
  EXPECT_NE(daily_log().find(log_entry("t", "E:A", "no alert yet")), std::string::npos);
}

TEST_F(Log, WithoutAFileEntriesGoToStandardOutputAfterOneNotice) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  tpWriteLogInfo("in the file", "t", 1, 1);  // the file's banner is written, so stdout gets none
  // Stopping the log also sets the level back to 0, yet the entries below still come out because
  // tpWriteLogInfo ignores the level.
  EXPECT_EQ(tpStopLog(), tpSUCCESS);
  EXPECT_EQ(tpConn.log.logLevel, 0);
  vxlink::testing::StdoutCapture capture;
  tpWriteLogInfo("first", "t", 1, 1);
  tpWriteLogInfo("second", "t", 1, 1);
  // The time stamps differ from run to run, so normalised puts a fixed pattern in their place. The
  // expected text has three entries for two calls: the notice comes before the first one only.
  const std::string printed = normalised(capture.text());
  EXPECT_EQ(printed, "\n[Www Mmm dd hh:mm:ss" + log_entry("tpWriteLogInfo", "W:C", "Log File NOT set, all output to stdout") +
                         "\n[Www Mmm dd hh:mm:ss" + log_entry("t", "I:C", "first") + "\n[Www Mmm dd hh:mm:ss" +
                         log_entry("t", "I:C", "second"));
  // The file must end as it did before the stop; later entries may not reach it.
  EXPECT_TRUE(daily_log().ends_with("[in the file]"));
}

TEST_F(Log, NullTextOrTagIsRefused) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_EQ(tpLogInfo(nullptr, "t", 0, 0, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpWriteLogInfo("x", nullptr, 0, 0), tpBADPARAM);
  // Both refusals above use this text, and one match is enough here.
  EXPECT_NE(daily_log().find(log_entry("tpWriteLogInfo", "E:A", "NULL text or tag passed")), std::string::npos);
}

}  // namespace
