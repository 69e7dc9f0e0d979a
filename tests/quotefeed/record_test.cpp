// The FX-rate record: field validation, the body it renders through the descriptor table, and
// bodies read back from the queue (the parser follows the received header's format).
#include <string>

#include "tests/quotefeed/fixture.hpp"
#include "quotefeed/lifecycle.hpp"

namespace quotefeed_test {
namespace {

using vxlink::quotefeed::fxState;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr char kUsd[] = "USD", kDate[] = "20240315", kRate[] = "0000000001.08250000", kFlag[] = "N";

TEST(FxRecord, SetFieldValidatesWidthAndAlphabet) {
  struct Case {
    int32_t field;
    const char* value;
    int32_t status;
    const char* stored;  // the field afterwards; the record starts as USD 20240315 0000000001.08250000 N
  };
  const Case cases[] = {
      {AP_FX_CURRCODE, "EUR", tpSUCCESS, "EUR"},
      {AP_FX_CURRCODE, "EU", apBADVALUE, kUsd},
      {AP_FX_CURRCODE, "EURO", apBADVALUE, kUsd},
      {AP_FX_CURRCODE, "", apBADVALUE, kUsd},
      {AP_FX_CURRCODE, "usd", apBADVALUE, "usd"},  // the refused value is kept, as it always was
      {AP_FX_CURRCODE, "\xC4UR", apBADVALUE, "\xC4UR"},
      {AP_FX_RATEDATE, "20991231", tpSUCCESS, "20991231"},
      {AP_FX_RATEDATE, "2024031", apBADVALUE, kDate},
      {AP_FX_RATEDATE, "202403150", apBADVALUE, kDate},
      {AP_FX_RATEDATE, "2024-3-1", apBADVALUE, "2024-3-1"},
      {AP_FX_SPOTRATE, "0000000000.92370000", tpSUCCESS, "0000000000.92370000"},
      {AP_FX_SPOTRATE, "9999999999999999999", tpSUCCESS, "9999999999999999999"},
      {AP_FX_SPOTRATE, "000000001.08250000", apBADVALUE, kRate},
      {AP_FX_SPOTRATE, "00000000001.08250000", apBADVALUE, kRate},
      {AP_FX_SPOTRATE, "0000000001,08250000", apBADVALUE, "0000000001,08250000"},
      {AP_FX_SPOTRATE, "", apBADVALUE, kRate},
      {AP_FX_INCURRFLAG, "Y", tpSUCCESS, "Y"},
      {AP_FX_INCURRFLAG, "YES", apBADVALUE, kFlag},
      {AP_FX_INCURRFLAG, "y", apBADVALUE, kFlag},
      {AP_FX_INCURRFLAG, "", apBADVALUE, kFlag},
      {AP_FX_CURRCODE, nullptr, tpBADPARAM, kUsd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " '" + (c.value ? c.value : "NULL") + "'");
    fxState.record = {};
    QuotefeedTest::fill_record(kUsd, kDate, kRate, kFlag);
    EXPECT_EQ(apSetFXData(c.field, c.value), c.status);
    EXPECT_EQ(QuotefeedTest::field(c.field), c.stored);
  }
}

TEST(FxRecord, FieldNumbersClearAndValidate) {
  fxState.record = {};
  QuotefeedTest::fill_record();
  EXPECT_EQ(apValidFXRate(), tpSUCCESS);
  EXPECT_EQ(apSetFXData(AP_FX_VALIDATE, nullptr), tpSUCCESS);
  for (int32_t unknown : {0, 5, 7, 99, 102, -1}) {
    EXPECT_EQ(apSetFXData(unknown, "USD"), apBADFIELD) << unknown;
    char buffer[AP_FX_FIELD_SIZE] = "junk";
    EXPECT_EQ(apGetFXData(unknown, buffer), apBADFIELD) << unknown;
    EXPECT_STREQ(buffer, "");
  }
  EXPECT_EQ(apGetFXData(AP_FX_CURRCODE, nullptr), tpBADPARAM);
  EXPECT_EQ(apSetFXData(AP_FX_CLEAR, nullptr), tpSUCCESS);
  for (int32_t number = AP_FX_CURRCODE; number <= AP_FX_INCURRFLAG; ++number)
    EXPECT_EQ(QuotefeedTest::field(number), "");
  EXPECT_EQ(apValidFXRate(), apBADRECORD);
  EXPECT_EQ(apSetFXData(AP_FX_VALIDATE, nullptr), apBADRECORD);
  // Only lengths count: one short field is enough to refuse the record.
  QuotefeedTest::fill_record();
  fxState.record.spotRate[18] = '\0';
  EXPECT_EQ(apValidFXRate(), apBADRECORD);
}

TEST(FxRecord, KeyIsRefusedRatherThanCut) {
  EXPECT_EQ(apSetFXKey(std::string(40, 'K').c_str()), tpSUCCESS);
  EXPECT_EQ(apSetFXKey(std::string(41, 'X').c_str()), tpBADPARAM);
  EXPECT_EQ(std::string(fxState.fxKey), std::string(40, 'K'));
  EXPECT_EQ(apSetFXKey(nullptr), tpBADPARAM);
}

class FxBody : public QuotefeedTest {};

TEST_F(FxBody, FieldsFollowTheDescriptorTableAndTheLongestFitTheBody) {
  ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
  fill_record("USD", "20240315", "9999999999.99999999", "Y");
  char body[AP_FX_BODY_SIZE];
  ASSERT_EQ(apFormatFXRate(AP_FX_FORMAT_XML, sizeof body, body), tpSUCCESS);
  EXPECT_STREQ(body,
               "<FXRAT><CURRCODE>USD</CURRCODE><RATEDATE>20240315</RATEDATE><SPOTRATE>9999999999.99999999</SPOTRATE>"
               "<INCURRFLAG>Y</INCURRFLAG></FXRAT>");

  // Another installation lists fewer fields in another order, and a name the record does not know.
  write_file(dir() / "apFXRate_desc.dat",
             "00000001SPOTRATE        0019 DEC\n00000002TRADERID        0008 CHR\n00000003CURRCODE_ISO    0003 STR\n");
  ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
  ASSERT_EQ(apFormatFXRate(AP_FX_FORMAT_XML, sizeof body, body), tpSUCCESS);
  EXPECT_STREQ(body, "<FXRAT><SPOTRATE>9999999999.99999999</SPOTRATE><CURRCODE_ISO>USD</CURRCODE_ISO></FXRAT>");

  // A table that names no field of the record (a missing file) gives no body rather than an empty one.
  write_file(dir() / "apFXRate_desc.dat", "00000001TRADERID        0008 CHR\n");
  ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
  EXPECT_EQ(apFormatFXRate(AP_FX_FORMAT_XML, sizeof body, body), tpFAILURE);
  EXPECT_STREQ(body, "");

  // A body that does not fit is refused, never cut.
  std::filesystem::copy_file(std::filesystem::path(QUOTEFEED_SAMPLES) / "apFXRate_desc.dat",
                             dir() / "apFXRate_desc.dat", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(vxlink::quotefeed::load_descriptors(), tpSUCCESS);
  ASSERT_EQ(apFormatFXRate(AP_FX_FORMAT_XML, 40, body), tpFAILURE);
  EXPECT_STREQ(body, "");
  EXPECT_EQ(apFormatFXRate(1, sizeof body, body), tpFAILURE);
  EXPECT_EQ(apFormatFXRate(AP_FX_FORMAT_XML, sizeof body, nullptr), tpBADPARAM);
}

TEST_F(FxBody, RecordTravelsAndParsesBack) {
  ASSERT_EQ(send_from_child([] {
              fill_record("CHF", "20240316", "0000000000.96410000", "Y");
              const int32_t status = apPutFXRate("ZRH01");
              return status == tpSUCCESS && std::string(fxState.fxKey) == "20240316CHF" ? 0 : 1;
            }),
            0);
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  char body[AP_FX_RECEIVE_SIZE];
  ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  ASSERT_EQ(apParseFXRate(body), tpSUCCESS);
  EXPECT_EQ(field(AP_FX_CURRCODE) + field(AP_FX_RATEDATE) + field(AP_FX_SPOTRATE) + field(AP_FX_INCURRFLAG),
            "CHF20240316"
            "0000000000.96410000"
            "Y");
  EXPECT_EQ(apConfirmFXRate(), tpSUCCESS);
}

// Bodies from a careless or hostile sender: each is refused with a status and a log line, and
// the record is left cleared, holding neither part of it nor the rate read before. Values are
// held to what the setter takes; a body with a known field left empty is still a body.
TEST_F(FxBody, RefusedBodiesLeaveTheRecordCleared) {
  ASSERT_EQ(send_from_child([] {
              if (apInitFXRate("LDN") != tpSUCCESS) return 1;
              if (apSendFXRate("ZRH", "<FXRAT><CURRCODE>CHF</CURRCODE></FXRAT>") != tpSUCCESS) return 2;
              // The same interface, but a body its header does not call XML.
              int32_t slot = 0;
              const char body[] = "<FXRAT><CURRCODE>EUR</CURRCODE></FXRAT>";
              if (tpOpenQ(TP_OPEN_BY_MODE, "ZRH_FDF_QUE", &slot, 2, 0, 0) != tpSUCCESS) return 3;
              tpSetHdrMsgFormat("NONE");
              tpSetMsgSize(static_cast<int32_t>(sizeof body - 1));
              return tpSendMsg(slot, body, 0, 0, 0) == tpSUCCESS ? 0 : 4;
            }),
            0);
  ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
  char body[AP_FX_RECEIVE_SIZE];
  ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  ASSERT_EQ(apParseFXRate(body), tpSUCCESS);
  EXPECT_EQ(field(AP_FX_CURRCODE), "CHF");
  EXPECT_EQ(field(AP_FX_RATEDATE), "");

  struct Case {
    const char* name;
    std::string body;
    int32_t status;
  };
  const Case cases[] = {
      {"binary", "\x89PNG\x01\x02\xff\xfe", tpFAILURE},
      {"unclosed", "<FXRAT><CURRCODE>USD</CURRCODE>", tpFAILURE},
      {"doctype", "<!DOCTYPE FXRAT [<!ENTITY x \"USD\">]><FXRAT><CURRCODE>&x;</CURRCODE></FXRAT>", tpFAILURE},
      {"control byte", "<FXRAT><CURRCODE>U\x1b" "D</CURRCODE></FXRAT>", tpFAILURE},
      {"two roots", "<FXRAT></FXRAT><FXRAT><CURRCODE>USD</CURRCODE></FXRAT>", tpFAILURE},
      {"long date", "<FXRAT><CURRCODE>USD</CURRCODE><RATEDATE>2024031599</RATEDATE></FXRAT>", apBADVALUE},
      {"letters as date", "<FXRAT><RATEDATE>abcdefgh</RATEDATE></FXRAT>", apBADVALUE},
      {"short rate", "<FXRAT><SPOTRATE>1;x</SPOTRATE></FXRAT>", apBADVALUE},
      {"exponent", "<FXRAT><SPOTRATE>-1e30</SPOTRATE></FXRAT>", apBADVALUE},
      {"lower case", "<FXRAT><CURRCODE>usd</CURRCODE></FXRAT>", apBADVALUE},
      {"Latin-1", "<FXRAT><CURRCODE>\xC4\xD6\xDC</CURRCODE></FXRAT>", apBADVALUE},
      {"flag word", "<FXRAT><INCURRFLAG>Yes</INCURRFLAG></FXRAT>", apBADVALUE},
      // One answer only: a rate given twice, or a field inside a group.
      {"spot rate twice", "<FXRAT><CURRCODE>USD</CURRCODE><SPOTRATE>0000000001.08250000</SPOTRATE>"
                          "<SPOTRATE>0000000009.99990000</SPOTRATE></FXRAT>", tpFAILURE},
      {"one level too deep", "<FXRAT><X><SPOTRATE>0000000001.08250000</SPOTRATE></X></FXRAT>", tpFAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_record();
    EXPECT_EQ(apParseFXRate(c.body.c_str()), c.status);
    for (int32_t f = AP_FX_CURRCODE; f <= AP_FX_INCURRFLAG; ++f) EXPECT_EQ(field(f), "") << f;
  }
  EXPECT_EQ(count_of(daily_log(), "]:[  apParseFXRate]-E:A\n\t[Body refused: "), std::size(cases));
  ASSERT_EQ(apConfirmFXRate(), tpSUCCESS);

  // A header that does not call the body XML: the rate read before is not shown again.
  fill_record();
  ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
  EXPECT_EQ(apParseFXRate(body), tpFAILURE);
  EXPECT_EQ(field(AP_FX_CURRCODE), "");
  EXPECT_NE(daily_log().find("Body not parsed: the header does not name the format XML"), std::string::npos);
  EXPECT_EQ(apConfirmFXRate(), tpSUCCESS);
}

}  // namespace
}  // namespace quotefeed_test
