// Request and facility formats: bodies against golden files, field order from the descriptor
// tables, prefix matching, mandatory fields and refused format codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded.hpp"
#include "creditgate/content/fields.hpp"
#include "creditgate/content/formats.hpp"
#include "tests/creditgate/bodies.hpp"
#include "tests/creditgate/fixture.hpp"

namespace creditgate_test {
namespace {

void fill_all_records() {
  fill(cg::kRequestFields, apbsSetLimitData);
  fill(cg::kFacIssFields, apSetFacIssData);
  fill(cg::kFacAmdFields, apSetFacAmdData);
  fill(cg::kIBSFacIssFields, apSetIBSFacIssData);
  fill(cg::kIBSFacOutFields, apSetIBSFacOutData);
  // What the operations fill themselves.
  auto& r = cg::records;
  vxlink::copy_bounded(r.request.RQTRANTYP, "CRISSUE");
  for (char* date : {r.facIss.DATE, r.facAmd.DATE}) vxlink::copy_bounded(std::span<char>(date, 9), "03152024");
  for (char* time : {r.facIss.TIME, r.facAmd.TIME}) vxlink::copy_bounded(std::span<char>(time, 9), "10:15:02");
  vxlink::copy_bounded(r.facIss.TRANTYPE, "FACISS");
  vxlink::copy_bounded(r.facAmd.TRANTYPE, "FACAMD");
  vxlink::copy_bounded(r.ibsIss.TRANTYPE, "FACISS");
  vxlink::copy_bounded(r.ibsOut.TRANTYPE, "FACOUT");
}

struct FormatCase {
  const char* name;  // also the golden file's name
  std::int32_t (*format)(std::int32_t, char*, std::int32_t);
  cg::DescTable table;
  std::int32_t role;
  bool request;  // a credit request: mandatory fields are checked
};

std::int32_t fac_iss(std::int32_t f, char* o, std::int32_t s) { return cg::format_fac_iss(f, o, s); }
std::int32_t fac_amd(std::int32_t f, char* o, std::int32_t s) { return cg::format_fac_amd(f, o, s); }
std::int32_t ibs_iss(std::int32_t f, char* o, std::int32_t s) { return cg::format_ibs_fac_iss(f, o, s); }
std::int32_t ibs_out(std::int32_t f, char* o, std::int32_t s) { return cg::format_ibs_fac_out(f, o, s); }

const FormatCase kFormats[] = {
    {"facility_query", apbsFormatFacQuery, cg::DescTable::queReq, 1, true},
    {"credit_issue", apbsFormatCRIssue, cg::DescTable::crIss, 1, true},
    {"credit_amend", apbsFormatCRAmend, cg::DescTable::crAmd, 1, true},
    {"credit_activate", apbsFormatCRActivate, cg::DescTable::crAct, 1, true},
    {"credit_delete", apbsFormatCRDelete, cg::DescTable::crDel, 1, true},
    {"facility_issue", fac_iss, cg::DescTable::facilityIss, 1, false},
    {"facility_amend", fac_amd, cg::DescTable::facilityAmd, 1, false},
    {"ibs_facility_issue", ibs_iss, cg::DescTable::ibsFacilityIss, 4, false},
    {"ibs_facility_outstanding", ibs_out, cg::DescTable::ibsFacilityOut, 4, false},
};

std::pair<std::int32_t, std::string> run(const FormatCase& c, std::int32_t code = LIM_FORMAT_XML,
                                         std::int32_t size = LIM_MSG_SIZE) {
  std::string out(LIM_MSG_SIZE, '\0');
  const std::int32_t status = c.format(code, out.data(), size);
  out.resize(std::strlen(out.c_str()));
  return {status, out};
}

class FormatsTest : public LimitTest {
 protected:
  void SetUp() override {
    LimitTest::SetUp();
    for (std::int32_t role : {1, 4}) ASSERT_EQ(cg::load_role_descriptors(role), tpSUCCESS);
    fill_all_records();
  }
};

TEST_F(FormatsTest, EveryFormatWritesItsGoldenBodyInDescriptorOrder) {
  const bool update = std::getenv("CREDITGATE_UPDATE_GOLDEN") != nullptr;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    const auto [status, body] = run(c);
    ASSERT_EQ(status, tpSUCCESS);
    const fs::path golden = fs::path(CREDITGATE_GOLDEN) / (std::string(c.name) + ".xml");
    if (update) write_file(golden, body + "\n");
    EXPECT_EQ(body + "\n", read_file(golden));
    // The sample descriptors list only names the format recognises: all of them travel, in order.
    EXPECT_EQ(names_of(parse(body)), descriptor_order(c.table));
  }
}

TEST_F(FormatsTest, DescriptorOrderPrefixesAndRepeatsDecideTheBody) {
  // Another order, a longer name that begins with a recognised one, a repeat, an unrecognised name.
  // (Slots beyond a file's last record keep what they held, so the tables start empty here.)
  clear_library_state();
  fill_all_records();
  write("apCrIss_desc.dat", desc_file({"RQAMOUNT", "RQDATEX", "RQSOURCE", "RQEFFDATE", "RQAMOUNT", "", "RQBRANCH"}));
  ASSERT_EQ(cg::load_data_desc("apCrIss_desc.dat", cg::descriptor_slots(cg::DescTable::crIss)), tpSUCCESS);
  const auto [status, body] = run(kFormats[1]);
  ASSERT_EQ(status, tpSUCCESS);
  const Fields expected = {{"RQAMOUNT", sample_value(2, 22)}, {"RQDATEX", sample_value(6, 8)},
                           {"RQSOURCE", sample_value(23, 7)}, {"RQAMOUNT", sample_value(2, 22)},
                           {"RQBRANCH", sample_value(4, 4)}};
  EXPECT_EQ(parse(body), expected);

  // Facility slots match by prefix too (TIMESTAMP puts TIME); ACTUALRATE needs the blank after it.
  write("apFacilityIss_desc.dat", desc_file({"TIMESTAMP", "DATE"}));
  write("apIBSFacilityOut_desc.dat", std::string("ACTUALRATE") + std::string(6, '\0') + "000\n" +
                                         desc_record("ACTUALRATE") + desc_record("CURR"));
  for (std::int32_t role : {1, 4}) ASSERT_EQ(cg::load_role_descriptors(role), tpSUCCESS);
  EXPECT_EQ(parse(run(kFormats[5]).second), (Fields{{"TIMESTAMP", "10:15:02"}, {"DATE", "03152024"}}));
  EXPECT_EQ(parse(run(kFormats[8]).second), (Fields{{"ACTUALRATE", sample_value(21, 12)}, {"CURR", "8ab"}}));
}

TEST_F(FormatsTest, NeverLoadedTableGivesAnEmptyMessage) {
  clear_library_state();
  fill_all_records();
  const auto [status, body] = run(kFormats[2]);
  EXPECT_EQ(status, tpSUCCESS);
  EXPECT_EQ(body, "<LIMIT></LIMIT>");
}

TEST_F(FormatsTest, MandatoryFieldsOfTheCreditRequests) {
  for (const FormatCase& c : kFormats) {
    for (const char* mandatory : {"RQSOURCE", "RQBRANCH", "RQREQUESTID", "RQTRANTYP"}) {
      SCOPED_TRACE(std::string(c.name) + " without " + mandatory);
      fill_all_records();
      const cg::Field* f = cg::kRequestFields.by_name(mandatory);
      apbsSetLimitData(f->set, "");
      std::string out(LIM_MSG_SIZE, 'x');
      const std::int32_t status = c.format(LIM_FORMAT_XML, out.data(), LIM_MSG_SIZE);
      // A request is not formatted at all; the facility formats do not check the request record.
      EXPECT_EQ(status, c.request ? apEMPTYFIELD : tpSUCCESS);
      if (c.request) { EXPECT_EQ(out[0], 'x'); }
      // The check comes before the format code.
      EXPECT_EQ(c.format(1, out.data(), LIM_MSG_SIZE), c.request ? apEMPTYFIELD : tpFAILURE);
    }
  }
}

TEST_F(FormatsTest, RefusedCodesBuffersAndSizes) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    for (std::int32_t code : {0, 1, 3}) EXPECT_EQ(run(c, code).first, tpFAILURE);
    EXPECT_EQ(c.format(LIM_FORMAT_XML, nullptr, LIM_MSG_SIZE), tpBADPARAM);
    EXPECT_EQ(run(c, LIM_FORMAT_XML, 0).first, tpBADPARAM);
    // A body that does not fit the size is reported, never written past it.
    const auto [status, body] = run(c, LIM_FORMAT_XML, 40);
    EXPECT_EQ(status, tpMSGTOOLARGE);
    EXPECT_EQ(body, "");
  }
  // The delete request fits the smaller buffer its operation gives it.
  EXPECT_EQ(run(kFormats[4], LIM_FORMAT_XML, LIM_DELETE_MSG_SIZE).first, tpSUCCESS);
}

TEST_F(FormatsTest, CreditIssueLogsEverySlot) {
  tpStartLog(2);
  vxlink::testing::StdoutCapture issue;
  run(kFormats[1]);
  const std::string out = issue.text();
  EXPECT_EQ(count(out, "[Setting field ["), 21u);
  EXPECT_NE(out.find(entry("apbsFormatCRIssu", 'I', 'C', "Setting field [RQSOURCE        ]")), std::string::npos) << out;
  // Only the credit issue logs its slots.
  vxlink::testing::StdoutCapture amend;
  run(kFormats[2]);
  EXPECT_EQ(count(amend.text(), "Setting field"), 0u);
}

}  // namespace
}  // namespace creditgate_test
