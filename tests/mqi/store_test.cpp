// The embedded queue manager's store: files that are not a queue manager's, a store that names
// another queue manager, and a full disk. Each must give a clear reason and leave the files alone.
#include "fixture.hpp"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>

namespace mqitest {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MQLONG connect_reason(const std::string& qm) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(qm.c_str(), &h, &cc, &rc);
  if (cc != MQCC_FAILED) MQDISC(&h, &cc, &rc);
  return rc;
}

class Store : public Conformance {};

TEST_P(Store, ForeignOrDamagedFilesAreRefusedAndLeftAlone) {
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    void (*make)(const std::string& path);
    MQLONG reason;
  } rows[] = {
      {"text file", [](const std::string& p) { std::ofstream(p) << "not a database\n"; }, MQRC_OBJECT_DAMAGED},
      {"another application's database",
       [](const std::string& p) {
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       MQRC_OBJECT_DAMAGED},
      {"a directory in place of the file", [](const std::string& p) { fs::create_directory(p); }, MQRC_OBJECT_DAMAGED},
      {"the store of another queue manager",
       [](const std::string& p) {
         fs::path source = fs::path(p).parent_path().parent_path() / ("QM" + std::to_string(getpid())) / "qmgr.db";
         fs::copy_file(source, p);
       },
       MQRC_Q_MGR_NAME_ERROR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dir = store() + "/BAD";
    fs::remove_all(dir);
    fs::create_directory(dir);
    row.make(dir + "/qmgr.db");
    bool regular = fs::is_regular_file(dir + "/qmgr.db");
    std::string before = regular ? slurp(dir + "/qmgr.db") : "";
    EXPECT_EQ(connect_reason("BAD"), row.reason);
    if (regular) {
      EXPECT_EQ(slurp(dir + "/qmgr.db"), before) << "left as it was";
    }
    EXPECT_FALSE(fs::exists(dir + "/qmgr.sync")) << "nothing added beside it";
  }
}

TEST_P(Store, FullDiskGivesResourceProblemAndKeepsEveryCommittedMessage) {
  Child filler({"fill", qm(), "Q1", std::to_string(2 * 1024 * 1024)});
  std::string line = filler.line(60000);
  long stored = -1;
  int reason = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "stored %ld rc %d", &stored, &reason), 2) << line;
  EXPECT_EQ(reason, MQRC_RESOURCE_PROBLEM);
  EXPECT_GT(stored, 0);
  filler.wait();
  MQHCONN h = connect();
  MQHOBJ in = open(h, "Q1", MQOO_INPUT_SHARED);
  long got = 0;
  std::string body;
  while (get(h, in, body) == MQRC_NONE) got += body == std::string(1024, 'f');
  EXPECT_EQ(got, stored) << "every message whose put or commit succeeded is there, no other";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

INSTANTIATE_TEST_SUITE_P(Embedded, Store, ::testing::Values(std::string("sqlite")),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace mqitest
