/*
 * Runs tpInitConn on init files placed in the fixture's directory, then checks the status it
 * returns, the settings it leaves in the global tpConn and the entries it writes to the daily log.
 * Refused lines let the read go on and fail it at its end, while fatal lines stop it on the spot.
 * Because tpConn is shared, a test that initializes more than once calls tpExitConn between
 * rounds. The last tests cover how the file is located through the environment and call the two
 * lookup functions directly.
 */
#include <string>

#include "tests/courier/fixture.hpp"

namespace {

using namespace courier_test;
using vxlink::courier::tpConn;

using InitFile = CourierTest;

TEST_F(InitFile, EveryKeyTakesEffect) {
  copy_init("tpinit_full.dat");
  // Made before the init call, so the test does not depend on tpInitConn creating the log
  // directory.
  fs::create_directories(dir() / "Logs" / "Run");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);

  const auto& q = tpConn.InfoMQS.queues;
  EXPECT_EQ(tpConn.settings.vendor, 889);
  EXPECT_STREQ(tpConn.settings.qmgrName, "QM1");
  EXPECT_STREQ(q[1].name, "FX_IN");
  EXPECT_EQ(q[1].slotType, 9);
  EXPECT_STREQ(q[2].name, "FX_OUT");
  EXPECT_EQ(q[2].slotType, 10);
  EXPECT_STREQ(q[3].name, "FAR");
  EXPECT_EQ(q[3].slotType, 11);
  // The file names three queues, which take slots 1 to 3. Slot 4 shows what an unused slot looks
  // like: an empty name and type -1.
  EXPECT_STREQ(q[4].name, "");
  EXPECT_EQ(q[4].slotType, -1);
  EXPECT_EQ(std::string(tpConn.next.outHeader.vxVersion), "01.50");
  EXPECT_STREQ(tpConn.settings.registered, "Y");
  EXPECT_STREQ(tpConn.settings.alerts, "Y");
  EXPECT_EQ(tpConn.settings.alertLevel, 1);
  EXPECT_STREQ(tpConn.settings.alertQueueName, "MON_ALERT_QUE");
  EXPECT_STREQ(tpConn.settings.location, "LDN");
  EXPECT_STREQ(tpConn.settings.serverId, "SRV0001");
  EXPECT_STREQ(tpConn.settings.serverName, "BACK OFFICE 1");
  EXPECT_STREQ(tpConn.settings.monitorQueues, "Y");
  EXPECT_EQ(tpConn.settings.threshold, 750);
  EXPECT_EQ(tpConn.settings.quePollIncrement, 25);
  EXPECT_EQ(tpConn.settings.sendStats, 1);
  EXPECT_EQ(tpConn.settings.receiveStats, 1);
  EXPECT_EQ(tpConn.settings.guaranteedStats, 0);
  EXPECT_EQ(tpConn.settings.statsIncrement, 40);
  EXPECT_EQ(tpConn.settings.returnStatsStatus, 1);
  EXPECT_EQ(tpConn.log.logLevel, 2);
  // Log directory and file keep their case, so they name what exists.
  EXPECT_STREQ(tpConn.log.logFileDir, "Logs/Run/");
  EXPECT_STREQ(tpConn.log.logFileName, "Courier.Log");
  EXPECT_TRUE(fs::exists(dir() / "Logs" / "Run" / "Courier.Log"));
}

TEST_F(InitFile, RefusedSectionsKeysAndValuesAreLoggedAndFailTheReadAtItsEnd) {
  copy_init("tpinit_errors.dat");
  // Not an ASSERT, because the log has to be compared even when the status is wrong.
  EXPECT_EQ(tpInitConn(), tpFAILURE);

  const std::string log = daily_log();
  // The letters are the class and the action of the entry: W:C is a warning that carries on, E:A
  // an error of the kind also used when the whole read fails.
  struct Line { const char* tag; const char* letters; const char* text; };
  const Line expected[] = {
      {"tpReadInit", "W:C", "Invalid Vendor code:[XYZ]"},
      {"tpReadInit", "W:C", "Invalid Item:[COLOUR]"},
      {"tpReadInit", "W:C", "Invalid Item:[DEPTH] for Section:[LOCAL_QUEUES]"},
      {"tpReadInit", "E:C",
       "Value of PRIMARY_QUEUE longer than 47 characters refused:[A_QUEUE_NAME_THAT_IS_LONGER_THAN_FORTY_SEVEN_CHARS]"},
      {"tpReadInit", "W:C", "Invalid Section:[UNKNOWN_SECTION]"},
      {"tpReadInit", "W:C", "Invalid Item:[HOST] for Section:[REMOTE_QUEUES]"},
      {"tpReadInit", "E:C", "Value of VXVERSION longer than 6 characters refused:[1234567]"},
      {"tpReadInit", "W:C", "Invalid entry:[BAR] found in SECTION_VERSION"},
      {"tpReadInit", "I:C", "Alert Level is set to:[7]"},
      {"tpReadInit", "E:C", "Invalid Alert LOGLEVEL:[7]"},
      {"tpReadInit", "W:C", "Invalid Item:[COLOUR] for Section:[MONITORFLAGS]"},
      {"tpReadInit", "W:C", "Value of LOCATION cut to 3 characters:[LON]"},
      {"tpReadInit", "E:C", "Invalid Item:[CITY] for Section:[MONITORDATA]"},
      {"tpReadInit", "E:C", "Invalid Item:[DEPTH] for Section:[QUEMON]"},
      {"tpReadInit", "E:C", "Invalid Item:[COUNT] for Section:[STATISTICS]"},
      {"tpReadInit", "E:C", "Invalid Item:[SIZE] for Section:[LOGGING]"},
      {"tpReadInit", "W:C", "Invalid LOGLEVEL:[5]"},
      {"tpInitConn", "E:A", "Reading Initialization file resulted in failures"},
  };
  // Each entry is searched for on its own, so neither the order of the lines nor extra lines in
  // the log matter here.
  for (const Line& line : expected) EXPECT_NE(log.find(log_entry(line.tag, line.letters, line.text)), std::string::npos) << line.text;

  // Settings read before and after a refused line stay; the alerts switch waits for a clean read.
  EXPECT_STREQ(tpConn.settings.qmgrName, "QM1");
  EXPECT_STREQ(tpConn.settings.location, "LON");
  // A level out of range is warned about but still stored, unlike a refused value, which leaves
  // the setting alone.
  EXPECT_EQ(tpConn.log.logLevel, 5);
  EXPECT_EQ(std::string(tpConn.next.outHeader.vxVersion, 5), "02.00");
  EXPECT_STREQ(tpConn.settings.alerts, "N");
  // The refused PRIMARY_QUEUE name has 50 characters against a limit of 47. It is dropped whole,
  // so slot 1 stays empty instead of holding a cut name.
  EXPECT_STREQ(tpConn.InfoMQS.queues[1].name, "");
}

// Each file puts QUEUE=after behind its fatal line. Had the read gone on, that entry would have
// landed in slot 1, so an empty slot 1 proves the stop. A key under an unknown section fails just
// like a key before the first section.
TEST_F(InitFile, FatalLinesEndTheReadAtOnce) {
  struct Case { const char* file; const char* tag; const char* letters; const char* text; };
  const Case cases[] = {
      {"[LOCAL_QUEUES]\nQMGR\nQUEUE=after\n", "ReadInit", "E:A", "Detected:Parse Error"},
      {"[LOCAL_QUEUES]\n# comment\nQUEUE=after\n", "ReadInit", "E:A", "Detected:Parse Error"},
      {"[LOCAL_QUEUES]\n=x\nQUEUE=after\n", "ReadInit", "E:A", "Detected:Parse Error"},
      {"QMGR=qm1\n[LOCAL_QUEUES]\nQUEUE=after\n", "tpReadInit", "E:A", "Invalid Section:[0]"},
      {"[NOWHERE]\nQMGR=qm1\n[LOCAL_QUEUES]\nQUEUE=after\n", "tpReadInit", "E:A", "Invalid Section:[0]"},
  };
  for (const Case& c : cases) {
    write_init(c.file);
    EXPECT_EQ(tpInitConn(), tpFAILURE) << c.file;
    EXPECT_NE(daily_log().find(log_entry(c.tag, c.letters, c.text)), std::string::npos) << c.file;
    EXPECT_STREQ(tpConn.InfoMQS.queues[1].name, "") << c.file;
    tpExitConn();
    fs::remove(dir() / "tpinit_vx.dat");
    // The log must go too: several cases expect the same text, and an entry left by an earlier
    // case would satisfy the next one.
    for (const auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
  }
}

TEST_F(InitFile, LineEndsLongLinesAndNulBytesAreHandledWithoutOverread) {
  // The file is a std::string so that a NUL byte inside it survives. A null logged pointer means
  // that no refusal is expected.
  struct Case { std::string file; int status; const char* logged; };
  // Makes a line of 5 + 300 + 8 = 313 characters, over the limit of 255, whose tail looks like
  // another entry.
  const std::string long_value(300, 'x');
  // Kept in a named string because the table stores only a pointer to its characters. At 205
  // characters the line itself is within the limit, so it is the value check that refuses it.
  const std::string qmgr_200_refused = "Value of QMGR longer than 48 characters refused:[" + std::string(200, 'Q') + "]";
  const Case cases[] = {
      {"[LOCAL_QUEUES]\r\nQMGR=qm1\r\n\r\nQUEUE=fx_out\r\n[LOGGING]", tpSUCCESS, nullptr},
      {"[LOCAL_QUEUES]\nQMGR=" + long_value + "=QUEUE=x\nQUEUE=fx_out\n", tpFAILURE,
       "Line 2 longer than 255 characters refused"},
      {"[LOCAL_QUEUES]\nQMGR=q" + std::string(1, '\0') + "m1\nQUEUE=fx_out\n", tpFAILURE,
       "Line 2 holds a NUL byte, refused"},
      // Names longer than the queue manager takes are refused at read, not cut or tried later.
      {"[LOCAL_QUEUES]\nQMGR=" + std::string(49, 'Q') + "\nQUEUE=fx_out\n", tpFAILURE,
       "Value of QMGR longer than 48 characters refused:[QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ]"},
      {"[LOCAL_QUEUES]\nQMGR=" + std::string(200, 'Q') + "\nQUEUE=fx_out\n", tpFAILURE,
       qmgr_200_refused.c_str()},
  };
  for (const Case& c : cases) {
    write_init(c.file);
    EXPECT_EQ(tpInitConn(), c.status);
    const std::string log = daily_log();
    if (c.logged) {
      EXPECT_NE(log.find(log_entry("tpReadInit", "E:C", c.logged)), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Invalid Section"), std::string::npos) << log;
    EXPECT_EQ(log.find("Parse Error"), std::string::npos) << log;
    // The refused line was neither applied nor read on as a line of its own; the next one was.
    EXPECT_STREQ(tpConn.InfoMQS.queues[1].name, "FX_OUT");
    // Only the first file has an acceptable QMGR line. In the others the name stays empty, which
    // rules out a value cut to 48 characters.
    EXPECT_EQ(std::string(tpConn.settings.qmgrName), c.status == tpSUCCESS ? "QM1" : "");
    tpExitConn();
    for (const auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
  }
}

TEST_F(InitFile, QueueEntriesBeyondTheTableAreRefusedAndSlotFiftyIsFlagged) {
  std::string file = "[LOGGING]\nLOGLEVEL=2\n[LOCAL_QUEUES]\n";
  // Slot 0 is not given out, so the entry q1 goes to slot 1 and q63 to slot 63, the last one. The
  // 64th entry finds no slot and makes the whole read fail.
  for (int i = 1; i <= 64; ++i) file += "QUEUE=q" + std::to_string(i) + "\n";
  write_init(file);
  EXPECT_EQ(tpInitConn(), tpFAILURE);
  const std::string log = daily_log();
  EXPECT_NE(log.find(log_entry("tpReadInit", "W:C", "LOCAL_QUEUE[50]:[Q50] shares slot 50 with the alert queue MON_ALERT_QUE")),
            std::string::npos);
  EXPECT_NE(log.find(log_entry("tpReadInit", "E:C", "Queue table full, LOCAL_QUEUE:[Q64] refused (at most 63 queues)")),
            std::string::npos);
  // Sharing slot 50 with the alert queue brings only a warning; the entry is kept.
  EXPECT_STREQ(tpConn.InfoMQS.queues[50].name, "Q50");
  EXPECT_STREQ(tpConn.InfoMQS.queues[63].name, "Q63");
  EXPECT_STREQ(tpConn.InfoMQS.queues[0].name, "");
}

TEST_F(InitFile, MissingFileIsReported) {
  // No init file was written, and the daily log must still take the entry that says so.
  EXPECT_EQ(tpInitConn(), tpFAILURE);
  const std::string text = "Failed to Open Init File:[" + dir().string() + "/tpinit_vx.dat] for READ";
  EXPECT_NE(daily_log().find(log_entry("tpReadInit", "E:A", text)), std::string::npos);
}

TEST_F(InitFile, LocatedThroughUpperCaseVariablesOrTheWorkingDirectory) {
  fs::create_directories(dir() / "conf");
  // The version value marks which file was read: ENV for the one found through the variables, CWD
  // for the one in the working directory.
  write_file(dir() / "conf" / "site.dat", std::string(kQueueManager) + "[VERSION]\nVXVERSION=env\n");
  setenv("TPINITFILENAME", "site.dat", 1);
  setenv("TPINITFILEDIR", (dir() / "conf").c_str(), 1);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  EXPECT_STREQ(tpConn.next.outHeader.vxVersion, "ENV");
  tpExitConn();

  // Only a mixed-case variable: the lookup uses the upper-case name, so the working directory counts.
  unsetenv("TPINITFILENAME");
  unsetenv("TPINITFILEDIR");
  setenv("tpInitFileDir", (dir() / "conf").c_str(), 1);
  write_init(std::string(kQueueManager) + "[VERSION]\nVXVERSION=cwd\n");
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  unsetenv("tpInitFileDir");
  EXPECT_EQ(std::string(tpConn.settings.initFileDir), dir().string() + "/");
  EXPECT_STREQ(tpConn.next.outHeader.vxVersion, "CWD");
}

TEST_F(InitFile, EnvironmentLookups) {
  // The lookups are given no buffer size, so the caller must supply arrays of exactly these sizes
  // or larger.
  char name[TP_FILE_NAME_SIZE], path[TP_PATH_SIZE];
  setenv("COURIER_TEST_NAME", "Mixed.Case", 1);
  // The variable's name is raised to upper case for the lookup, while its value keeps its case.
  EXPECT_EQ(siGetFileEnv("courier_test_name", name), tpSUCCESS);
  EXPECT_STREQ(name, "Mixed.Case");
  // An unset file name is a failure and empties the buffer. An unset path, tested below, succeeds
  // with the working directory.
  EXPECT_EQ(siGetFileEnv("COURIER_TEST_ABSENT", name), tpFAILURE);
  EXPECT_STREQ(name, "");
  // This many characters fill the buffer and leave no room for the closing NUL.
  setenv("COURIER_TEST_NAME", std::string(TP_FILE_NAME_SIZE, 'n').c_str(), 1);
  EXPECT_EQ(siGetFileEnv("COURIER_TEST_NAME", name), tpBADPARAM);
  EXPECT_STREQ(name, "");

  setenv("COURIER_TEST_DIR", "/var/Log", 1);
  EXPECT_EQ(siGetPathEnv("Courier_Test_Dir", path), tpSUCCESS);
  EXPECT_STREQ(path, "/var/Log/");
  setenv("COURIER_TEST_DIR", "/var/Log/", 1);
  EXPECT_EQ(siGetPathEnv("COURIER_TEST_DIR", path), tpSUCCESS);
  EXPECT_STREQ(path, "/var/Log/");
  EXPECT_EQ(siGetPathEnv("COURIER_TEST_ABSENT", path), tpSUCCESS);
  EXPECT_EQ(std::string(path), fs::current_path().string() + "/");
  // One character shorter than the buffer would fit with its NUL, but the slash added at the end
  // no longer does.
  setenv("COURIER_TEST_DIR", std::string(TP_PATH_SIZE - 1, 'd').c_str(), 1);
  EXPECT_EQ(siGetPathEnv("COURIER_TEST_DIR", path), tpBADPARAM);
  EXPECT_STREQ(path, "");
  unsetenv("COURIER_TEST_NAME");
  unsetenv("COURIER_TEST_DIR");

  // The limit holds for the variable's name as well, not only for its value.
  EXPECT_EQ(siGetFileEnv(std::string(TP_FILE_NAME_SIZE, 'V').c_str(), name), tpBADPARAM);
  EXPECT_EQ(siGetPathEnv(std::string(TP_FILE_NAME_SIZE, 'V').c_str(), path), tpBADPARAM);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(siGetFileEnv(nullptr, name), tpBADPARAM);
  EXPECT_EQ(siGetPathEnv("X", nullptr), tpBADPARAM);
}

}  // namespace
