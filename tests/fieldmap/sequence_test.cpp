// Calls out of the usual order: parse states that were not started, parses that were not ended,
// messages begun inside messages, groups that nest or were never opened, and NULL arguments.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/fieldmap/body_io.hpp"
#include "fieldmap.h"

namespace fieldmap_test {
namespace {

using State = std::array<char, DM_STATE_SIZE>;

// The calls keep their state between tests in one process, so dmExit runs on both sides of each
// test to stop an open message or parse from leaking into the next.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { dmExit(); }
  void TearDown() override { dmExit(); }

  // Overwrites name_ and value_ on each call, so a test must check them before asking for the next
  // field.
  std::int32_t next(State& state) { return dmGetNextField(state.data(), name_, value_); }

  char name_[64] = {};
  char value_[DM_VALUE_MAX + 1] = {};
};

TEST_F(SequenceTest, StateThatWasNotStartedIsRefused) {
  // A zeroed state means the start of the fields. The two refusals below must leave it that way,
  // because the same state later delivers the first field.
  State state{};
  EXPECT_EQ(next(state), DM_FAILURE) << "nothing parsed yet";

  dmStartParse("<FXRAT><CURRCODE>USD</CURRCODE><RATEDATE>20240315</RATEDATE></FXRAT>");
  EXPECT_EQ(next(state), DM_FAILURE) << "taken but not parsed";
  ASSERT_EQ(dmParseMsg(), DM_SUCCESS);

  State garbage;
  // Bytes that no call has written must be refused, and the name buffer emptied, even though a
  // parsed body is available.
  garbage.fill('\x7f');
  EXPECT_EQ(next(garbage), DM_FAILURE);
  EXPECT_STREQ(name_, "");

  ASSERT_EQ(next(state), DM_SUCCESS);
  EXPECT_STREQ(name_, "CURRCODE");
  ASSERT_EQ(next(state), DM_SUCCESS);
  EXPECT_STREQ(value_, "20240315");
  EXPECT_EQ(next(state), DM_NOMORE);
  // Asking again after the end repeats DM_NOMORE instead of starting over.
  EXPECT_EQ(next(state), DM_NOMORE);

  dmEndParse();
  EXPECT_EQ(next(state), DM_FAILURE) << "parse ended";
}

// The FX interface never ends a parse: the next one starts cleanly, and a state left over from
// the earlier body is not taken for a position in the new one.
TEST_F(SequenceTest, NewParseWithoutEndParse) {
  State first{};
  dmStartParse("<FXRAT><CURRCODE>USD</CURRCODE><SPOTRATE>1.5</SPOTRATE></FXRAT>");
  dmParseMsg();
  ASSERT_EQ(next(first), DM_SUCCESS);

  dmStartParse("<FXRAT><CURRCODE>CHF</CURRCODE></FXRAT>");
  dmParseMsg();
  // The old state had passed one field. Accepted here, it would report the end of the one-field
  // CHF body and hide its value.
  EXPECT_EQ(next(first), DM_FAILURE) << "state of the earlier body";

  State second{};
  ASSERT_EQ(next(second), DM_SUCCESS);
  EXPECT_STREQ(value_, "CHF");
  EXPECT_EQ(next(second), DM_NOMORE);
  EXPECT_EQ(dmParseMsg(), DM_SUCCESS) << "parsing twice changes nothing";
}

// A log line that raises an alert in the middle of a limit message formats its own message:
// both come out whole, the outer one undisturbed.
TEST_F(SequenceTest, MessageBegunInsideAnotherIsKeptApart) {
  dmStartFormat(25000, "LIMIT");
  dmPutNextField("RQSOURCE", "TRADE01");
  dmStartGroup("F001");
  dmPutNextField("RSROWNUM", "F001");

  // The outer message still has group F001 open at this point. The inner one must neither close
  // that group nor write into it, so the dmEndGroup further down still finds it.
  dmStartFormat(2000, "VXMON");
  dmPutNextField("MSGTYP", "ALI");
  char alert[2000];
  ASSERT_EQ(dmEndFormat(alert, "VXMON"), DM_SUCCESS);
  EXPECT_STREQ(alert, "<VXMON><MSGTYP>ALI</MSGTYP></VXMON>");

  dmEndGroup("F001");
  dmPutNextField("RSSTATE", "A");
  char body[25000];
  ASSERT_EQ(dmEndFormat(body, "LIMIT"), DM_SUCCESS);
  EXPECT_STREQ(body,
               "<LIMIT><RQSOURCE>TRADE01</RQSOURCE><F001><RSROWNUM>F001</RSROWNUM></F001>"
               "<RSSTATE>A</RSSTATE></LIMIT>");
}

TEST_F(SequenceTest, UnfinishedMessagesAreDroppedNotMixedIn) {
  dmStartFormat(2000, "LIMIT");
  dmPutNextField("A", "1");
  dmStartFormat(2000, "VXMON");  // abandoned
  dmPutNextField("LOST", "x");
  char out[2000] = "unchanged";
  // Ending the outer message by name discards the inner one begun after it, so the later attempt
  // to end VXMON fails and empties the buffer.
  ASSERT_EQ(dmEndFormat(out, "LIMIT"), DM_SUCCESS);
  EXPECT_STREQ(out, "<LIMIT><A>1</A></LIMIT>");
  EXPECT_EQ(dmEndFormat(out, "VXMON"), DM_FAILURE);
  EXPECT_STREQ(out, "");

  // Ten starts without an end must all succeed. The next field goes to the newest message, and
  // ending it returns that field alone.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dmStartFormat(2000, "VXMON"), DM_SUCCESS);
  EXPECT_EQ(dmPutNextField("B", "2"), DM_SUCCESS);
  ASSERT_EQ(dmEndFormat(out, "VXMON"), DM_SUCCESS);
  EXPECT_STREQ(out, "<VXMON><B>2</B></VXMON>");
}

TEST_F(SequenceTest, GroupsDoNotNestAndEndOnlyWhatIsOpen) {
  dmStartFormat(2000, "LIMIT");
  EXPECT_EQ(dmEndGroup("F001"), DM_FAILURE) << "no group open";
  EXPECT_EQ(dmStartGroup("F001"), DM_SUCCESS);
  dmPutNextField("RSROWNUM", "F001");
  // The refused start leaves F001 open, so RSFACCURR still lands inside it.
  EXPECT_EQ(dmStartGroup("F002"), DM_FAILURE);
  dmPutNextField("RSFACCURR", "EUR");
  // The wrong name gives a failure but closes F001, which is why the next dmEndGroup finds nothing
  // open and F003 can start later.
  EXPECT_EQ(dmEndGroup("F009"), DM_FAILURE) << "closed all the same";
  EXPECT_EQ(dmEndGroup("F002"), DM_FAILURE);
  EXPECT_EQ(dmStartGroup("F 3"), DM_BADNAME);
  dmStartGroup("F003");
  dmPutNextField("RSROWNUM", "F003");  // left open: dmEndFormat closes it
  char out[2000];
  ASSERT_EQ(dmEndFormat(out, "LIMIT"), DM_SUCCESS);
  EXPECT_STREQ(out,
               "<LIMIT><F001><RSROWNUM>F001</RSROWNUM><RSFACCURR>EUR</RSFACCURR></F001>"
               "<F003><RSROWNUM>F003</RSROWNUM></F003></LIMIT>");
  // The three are RSROWNUM and RSFACCURR from F001 and RSROWNUM from F003; the refused groups add
  // none.
  EXPECT_EQ(read_body(out).fields.size(), 3u);
}

TEST_F(SequenceTest, ArgumentsAreChecked) {
  char out[64] = "unchanged";
  State state{};
  EXPECT_EQ(dmStartFormat(2000, nullptr), DM_BADPARAM);
  EXPECT_EQ(dmStartFormat(0, "LIMIT"), DM_BADPARAM);
  EXPECT_EQ(dmStartFormat(2000, "BOGUS"), DM_BADNAME);
  // This message stays open for the calls below, so their DM_BADPARAM comes from the NULL argument
  // and not from a missing message.
  EXPECT_EQ(dmStartFormat(64, "LIMIT     "), DM_SUCCESS) << "trailing blanks trimmed";
  EXPECT_EQ(dmPutNextField(nullptr, "x"), DM_BADPARAM);
  EXPECT_EQ(dmPutNextField("A", nullptr), DM_BADPARAM);
  EXPECT_EQ(dmStartGroup(nullptr), DM_BADPARAM);
  EXPECT_EQ(dmEndGroup(nullptr), DM_BADPARAM);
  // Even with a NULL message name the output buffer is emptied, so a caller that ignores the
  // status does not send old text.
  EXPECT_EQ(dmEndFormat(out, nullptr), DM_BADPARAM);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(dmEndFormat(nullptr, "LIMIT"), DM_BADPARAM);
  EXPECT_EQ(dmStartParse(nullptr), DM_BADPARAM);
  EXPECT_EQ(dmGetNextField(nullptr, name_, value_), DM_BADPARAM);
  EXPECT_EQ(dmGetNextField(state.data(), nullptr, value_), DM_BADPARAM);
  EXPECT_EQ(dmGetNextField(state.data(), name_, nullptr), DM_BADPARAM);
  // The only dmStartParse in this test was refused, so there is no body to parse.
  EXPECT_EQ(dmParseMsg(), DM_FAILURE);
  EXPECT_NE(std::string(dmLastError()), "");
  EXPECT_EQ(dmExit(), DM_SUCCESS);
  // dmExit also clears the error text, which was not empty just before.
  EXPECT_STREQ(dmLastError(), "");
  // Ending a parse that was never started counts as success.
  EXPECT_EQ(dmEndParse(), DM_SUCCESS);
}

}  // namespace
}  // namespace fieldmap_test
