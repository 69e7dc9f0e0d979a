// "apinit_limit.dat", descriptor files and queue names.
#include <gtest/gtest.h>

#include "tests/creditgate/fixture.hpp"
#include "creditgate/operations/queue_names.hpp"

namespace creditgate_test {
namespace {

class ConfigTest : public LimitTest {};

// A null content leaves the init file of the fixture in place. The four texts are what the state
// must hold after the read, also when the read fails.
struct InitCase {
  const char* name;
  const char* content;
  std::int32_t status;
  const char* client;
  const char* server;
  const char* branch;
  const char* tranTyp;
};

TEST_F(ConfigTest, InitFileLines) {
  const InitCase cases[] = {
      {"sample", nullptr, tpSUCCESS, "CRD", "LIM", "001", "ISS"},
      {"lower case and blanks", "\n[apps]\n client = lqi \n\nserver=lim\n", tpSUCCESS, "LQI", "LIM", "", ""},
      {"keys are prefixes", "[APPS]\nCLIENTNAME=ABC\nTRANTYPE=AMD\nBRANCHES=002\n", tpSUCCESS, "ABC", "", "002", "AMD"},
      {"later section keeps acceptance", "[APPSX]\n[OTHER]\nBRANCH=002\n", tpSUCCESS, "", "", "002", ""},
      {"unknown keys ignored", "[APPS]\nCOLOUR=RED\nSERVER=LIM\n", tpSUCCESS, "", "LIM", "", ""},
      // A cut value would name another queue.
      {"full-width values", "[APPS]\nCLIENT=ABCDEFG\nSERVER=LIMSE\nBRANCH=001\nTRANTYP=ABCDEFGHIJKLMNOPQR\n",
       tpSUCCESS, "ABCDEFG", "LIMSE", "001", "ABCDEFGHIJKLMNOPQR"},
      {"long branch refused", "[APPS]\nCLIENT=CRD\nBRANCH=00123\nSERVER=LIM\n", tpFAILURE, "CRD", "", "", ""},
      {"long queue type refused", "[APPS]\nTRANTYP=ABCDEFGHIJKLMNOPQRS\n", tpFAILURE, "", "", "", ""},
      {"key before any section", "CLIENT=LQI\n[APPS]\n", tpFAILURE, "", "", "", ""},
      {"key before APPS", "[OTHER]\nCLIENT=LQI\n[APPS]\n", tpFAILURE, "", "", "", ""},
      {"line without equals", "[APPS]\nCLIENT=LQI\n# comment\nSERVER=LIM\n", tpFAILURE, "LQI", "", "", ""},
      {"line starting with equals", "[APPS]\n=LQI\n", tpFAILURE, "", "", "", ""},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content) write("apinit_limit.dat", c.content);
    cg::reset_state();
    EXPECT_EQ(cg::read_limit_init(), c.status);
    EXPECT_STREQ(cg::limState.client, c.client);
    EXPECT_STREQ(cg::limState.server, c.server);
    EXPECT_STREQ(cg::limState.branch, c.branch);
    EXPECT_STREQ(cg::limState.tranTyp, c.tranTyp);
  }
}

TEST_F(ConfigTest, MissingInitFileIsReported) {
  std::filesystem::remove(dir() / "apinit_limit.dat");
  tpStartLog(2);
  vxlink::testing::StdoutCapture printed;
  EXPECT_EQ(cg::read_limit_init(), tpOPENFAIL);
  const std::string out = printed.text();
  EXPECT_NE(out.find(entry("apibsReadInit", 'E', 'A', "Failure to find Limit Initialization File in [" +
                                                             dir().string() + "/], returned:[-110]")),
            std::string::npos)
      << out;
  EXPECT_STREQ(cg::limState.initFileName, "apinit_limit.dat");
}

TEST_F(ConfigTest, ResetKeepsTheMessageNumberOnly) {
  cg::read_limit_init();
  cg::limState.initialized = cg::kAttached;
  cg::limState.msgNumber = 7;
  vxlink::copy_bounded(cg::limState.destQueues[3].name, "LIM_001_ISS_QUE");
  cg::reset_state();
  EXPECT_STREQ(cg::limState.client, "");
  EXPECT_EQ(cg::limState.initialized, 0);
  EXPECT_EQ(cg::find_limit_queue("LIM_001_ISS_QUE"), -1);
  EXPECT_EQ(cg::limState.msgNumber, 7);
}

TEST_F(ConfigTest, EverySampleDescriptorFileLoadsWithinItsCapacity) {
  for (std::int32_t role = 1; role <= 4; ++role) ASSERT_EQ(cg::load_role_descriptors(role), tpSUCCESS) << role;
  EXPECT_EQ(cg::load_role_descriptors(5), tpSUCCESS);
  for (const cg::DescFile& file : cg::descriptor_files()) {
    const std::string bytes = read_file(dir() / file.file);
    EXPECT_EQ(bytes.size() % cg::kDescRecordSize, 0u) << file.file;
    EXPECT_LE(bytes.size() / cg::kDescRecordSize, file.capacity) << file.file;
    EXPECT_FALSE(slot_names(file.table).front().empty()) << file.file;
  }
  const cg::LimFieldDesc& first = cg::descriptor_slots(cg::DescTable::crIss)[0];
  EXPECT_STREQ(first.name, "RQSOURCE        ");
  EXPECT_EQ(std::string(first.attributes, 3), "007");
  EXPECT_EQ(first.end, '\0');
}

TEST_F(ConfigTest, DescriptorRecordsBeyondTheCapacityOrPartialAreIgnored) {
  // apCrDel holds 9 entries: 11 records and a partial one.
  std::string content = desc_file({"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11"});
  content += "PARTIAL";
  write("apCrDel_desc.dat", content);
  tpStartLog(2);
  vxlink::testing::StdoutCapture printed;
  ASSERT_EQ(cg::load_data_desc("apCrDel_desc.dat", cg::descriptor_slots(cg::DescTable::crDel)), tpSUCCESS);
  const std::string out = printed.text();
  const auto names = slot_names(cg::DescTable::crDel);
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(names.front(), desc_record("A1").substr(0, 16));
  EXPECT_EQ(names.back(), desc_record("A9").substr(0, 16));
  EXPECT_NE(out.find("holds 11 records, only the first 9 are used"), std::string::npos) << out;
  EXPECT_NE(out.find("ends with a partial record of 7 bytes"), std::string::npos) << out;
  // The table next to it is untouched.
  EXPECT_EQ(slot_names(cg::DescTable::facilityIss).front(), "");
}

TEST_F(ConfigTest, DescriptorRecordLayouts) {
  // A 16-character name has no terminator in the file; zero padding and blank padding both work;
  // a shorter file leaves the later slots as they were.
  std::string sixteen = "RQFACILITYNUMXYZ" + std::string("ABC") + "\n";
  std::string zero = std::string("RQDATE") + std::string(10, '\0') + "C08" + "\n";
  write("apQueReq_desc.dat", sixteen + zero + desc_record("RQTIME") + "12345");
  const auto slots = cg::descriptor_slots(cg::DescTable::queReq);
  vxlink::copy_bounded(slots[5].name, "EARLIER");
  ASSERT_EQ(cg::load_data_desc("apQueReq_desc.dat", slots), tpSUCCESS);
  EXPECT_EQ(cg::slot_name(slots[0]), "RQFACILITYNUMXYZ");
  EXPECT_EQ(std::string(slots[0].attributes, 3), "ABC");
  EXPECT_EQ(cg::slot_name(slots[1]), "RQDATE");
  EXPECT_EQ(cg::slot_name(slots[2]), "RQTIME          ");
  EXPECT_EQ(cg::slot_name(slots[3]), "");
  EXPECT_EQ(cg::slot_name(slots[5]), "EARLIER");

  write("apQueReq_desc.dat", "");
  EXPECT_EQ(cg::load_data_desc("apQueReq_desc.dat", slots), tpSUCCESS);
  EXPECT_EQ(cg::slot_name(slots[0]), "RQFACILITYNUMXYZ");
}

TEST_F(ConfigTest, MissingDescriptorFileStopsTheRoleAtThatFile) {
  std::filesystem::remove(dir() / "apCrAmd_desc.dat");
  tpStartLog(2);
  vxlink::testing::StdoutCapture printed;
  EXPECT_EQ(cg::load_role_descriptors(1), tpFAILURE);
  const std::string out = printed.text();
  EXPECT_NE(out.find(entry("apibsLoadDataDesc", 'E', 'A',
                           "Failure to find Descriptor File [apCrAmd_desc.dat], returned:[-110]")),
            std::string::npos)
      << out;
  EXPECT_FALSE(slot_names(cg::DescTable::crIss).front().empty());   // loaded before it
  EXPECT_TRUE(slot_names(cg::DescTable::crAct).front().empty());    // after it
}

TEST(QueueNames, EveryRoleAndQueueType) {
  EXPECT_EQ(cg::client_primary_queue("LQI"), "LQI_CLNT_PRIM_QUE");
  // The client name is cut to seven characters, whereas the server and IBS names below are refused
  // when the result gets too long.
  EXPECT_EQ(cg::client_primary_queue("CREDITCLIENT"), "CREDITC_CLNT_PRIM_QUE");
  EXPECT_EQ(cg::server_primary_queue("LIM", "001"), "LIM_001_LIM_PRIM_QUE");
  EXPECT_EQ(cg::server_primary_queue("LIMSRV", "001"), "LIMSRV_001_LIM_PRIM_QUE");  // 23 characters
  // One more letter makes 24 characters, over the limit of 23. The result is empty rather than a
  // cut name, which could be that of another queue.
  EXPECT_EQ(cg::server_primary_queue("LIMSRVX", "001"), std::nullopt);
  EXPECT_EQ(cg::ibs_primary_queue("IBS", "001"), "IBS_001_LIMIT_PRIM_QUE");
  EXPECT_EQ(cg::ibs_primary_queue("IBSX", "001"), "IBSX_001_LIMIT_PRIM_QUE");  // 23 characters
  EXPECT_EQ(cg::ibs_primary_queue("IBSXY", "001"), std::nullopt);
  // The limit applies to the whole name: with a branch of two characters the five-letter IBSXY
  // fits again at 23.
  EXPECT_EQ(cg::ibs_primary_queue("IBSXY", "01"), "IBSXY_01_LIMIT_PRIM_QUE");

  // When sending, the branch is cut to three characters and the type to five: 0012 becomes 001 and
  // ISSUE7 becomes ISSUE.
  const std::tuple<const char*, const char*, const char*, const char*> sends[] = {
      {"LIMSRV", "001", "ISS", "LIM_001_ISS_QUE"},  {"LIMSRV", "001", "ISSUE7", "LIM_001_ISSUE_QUE"},
      {"LIM", "0012", "AMD", "LIM_001_AMD_QUE"},    {"LIM", "001", "INQ", "LIM_001_INQ_QUE"},
      {"LIM", "002", "OUT", "LIM_002_OUT_QUE"},
  };
  for (const auto& [server, branch, type, name] : sends) EXPECT_EQ(cg::send_request_queue(server, branch, type), name);
  // The receiving side keeps all six letters of ISSUES, unlike the five-character cut on the
  // sending side.
  EXPECT_EQ(cg::receive_request_queue("LIMSRV", "001", "ISSUES"), "LIM_001_ISSUES_QUE");
}

}  // namespace
}  // namespace creditgate_test
