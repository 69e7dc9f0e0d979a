// One conformance suite for every backend: each case runs against every name in backend_names().
#include "tests/mqi/fixture.hpp"

#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace mqitest {
namespace {

constexpr MQLONG kIn = MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kOut = MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING;
// Gets with this option leave the message in the unit of work until cmit() or back() decides on
// it.
constexpr MQLONG kSyncGet = MQGMO_SYNCPOINT;

// Takes the handle by reference because MQDISC sets it to MQHC_UNUSABLE_HCONN. The reason is
// dropped, since tests also call this on connections that a stop has already broken.
void disc(MQHCONN& h) {
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}
// Returns the reason instead of checking it, because some tests expect a commit to fail, with
// MQRC_BACKED_OUT or MQRC_CONNECTION_BROKEN.
MQLONG cmit(MQHCONN h) {
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  return rc;
}
MQLONG back(MQHCONN h) {
  MQLONG cc, rc;
  MQBACK(h, &cc, &rc);
  return rc;
}
// A get into a buffer of the size given; the reason, and the true length in `length`.
MQLONG get_into(MQHCONN h, MQHOBJ in, MQLONG options, std::span<char> buffer, MQLONG& length) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  // Replaces the default options rather than adding to them, so the caller states the syncpoint
  // choice itself.
  gmo.Options = options;
  MQLONG cc, rc;
  MQGET(h, in, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
  return rc;
}

TEST_P(Conformance, DescriptorFieldsTravelWithTheMessage) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  struct Row {
    MQLONG persistence, priority, msg_type;
    const char *reply_q, *reply_qmgr;
    // A std::string, since one row's body has a NUL in its middle. That row passes its length, 8,
    // because the literal alone would end at "with".
    std::string body;
  } rows[] = {
      {MQPER_PERSISTENT, 1, 100, "CLIENT.REPLY", "QMX", "persistent request"},
      {MQPER_NOT_PERSISTENT, 0, MQMT_REPLY, "", "", "reply"},
      {MQPER_NOT_PERSISTENT, 0, 900, "AMQ.X", "", std::string("with\0NUL", 8)},
      {MQPER_PERSISTENT, 0, MQMT_DATAGRAM, "", "", ""},
  };
  std::set<std::string> ids;
  for (const Row& r : rows) {
    std::string body = r.body;
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    md.Persistence = r.persistence;
    md.Priority = r.priority;
    md.MsgType = r.msg_type;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    // At most 47 of the 48 characters are copied, so the last byte stays zero from MQMD_DEFAULT
    // and the field can be compared as a C string below.
    std::strncpy(md.ReplyToQ, r.reply_q, 47);
    std::strncpy(md.ReplyToQMgr, r.reply_qmgr, 47);
    // Put and get each have a commit of their own: until the first one, the message could not be
    // got at all.
    pmo.Options = MQPMO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(h, out, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    ASSERT_EQ(cmit(h), MQRC_NONE);
    MQMD got;
    std::string text;
    ASSERT_EQ(get(h, in, text, kSyncGet, &got), MQRC_NONE);
    ASSERT_EQ(cmit(h), MQRC_NONE);
    EXPECT_EQ(text, body);
    EXPECT_EQ(got.Persistence, r.persistence);
    EXPECT_EQ(got.Priority, r.priority);
    EXPECT_EQ(got.MsgType, r.msg_type);
    EXPECT_EQ(std::memcmp(got.Format, MQFMT_STRING, 8), 0);
    // Compares up to the terminator, so a backend that pads the reply names with blanks on the way
    // fails here.
    EXPECT_STREQ(got.ReplyToQ, r.reply_q);
    EXPECT_STREQ(got.ReplyToQMgr, r.reply_qmgr);
    EXPECT_EQ(got.BackoutCount, 0);
    EXPECT_EQ(std::memcmp(got.MsgId, md.MsgId, sizeof md.MsgId), 0) << "put returns the id the get sees";
    // Built with an explicit length, because an id may hold zero bytes. Two equal ids would leave
    // the set smaller than the number of rows.
    ids.insert(std::string(reinterpret_cast<char*>(got.MsgId), sizeof got.MsgId));
  }
  EXPECT_EQ(ids.size(), std::size(rows)) << "message ids are unique";
  disc(h);
}

TEST_P(Conformance, PriorityFirstThenArrival) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  // Three priorities with two messages each, interleaved, so that neither plain arrival order nor
  // a sort that loses arrival order within a priority gives the expected string.
  const std::pair<const char*, MQLONG> puts[] = {{"a0", 0}, {"b5", 5}, {"c9", 9}, {"d5", 5}, {"e0", 0}, {"f9", 9}};
  for (auto [body, prio] : puts) ASSERT_EQ(put(h, out, body, MQPMO_NO_SYNCPOINT, 0, prio), MQRC_NONE);
  std::string order, body;
  while (get(h, in, body) == MQRC_NONE) order += body + " ";
  EXPECT_EQ(order, "c9 f9 b5 d5 a0 e0 ");
  disc(h);
}

// Browsing walks priority first, then arrival, passing over what another connection holds and
// showing a message put behind the cursor in its place: each message once, in order.
TEST_P(Conformance, BrowseShowsEachMessageOnceInOrderPastHeldOnes) {
  MQHCONN h = connect(), other = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", MQOO_BROWSE), taker = open(other, "Q1", kIn);
  const std::pair<const char*, MQLONG> puts[] = {{"a0", 0}, {"b5", 5}, {"c9", 9}, {"d5", 5}, {"e0", 0}, {"f9", 9}};
  for (auto [body, prio] : puts) ASSERT_EQ(put(h, out, body, MQPMO_NO_SYNCPOINT, 0, prio), MQRC_NONE);
  // Gives the body, or "rc " and the reason when nothing is left. The loops below stop at that
  // prefix, so no message of this test may begin with it.
  auto browse = [&](MQLONG first_or_next) {
    std::string body;
    MQLONG rc = get(h, in, body, first_or_next);
    return rc == MQRC_NONE ? body : "rc " + std::to_string(rc);
  };
  EXPECT_EQ(browse(MQGMO_BROWSE_FIRST), "c9");
  std::string body;
  // The other connection's gets take the three messages at the front in order, and stay
  // uncommitted: c9, where the cursor stands, and the two right after it.
  for (const char* held : {"c9", "f9", "b5"}) {
    ASSERT_EQ(get(other, taker, body, kSyncGet), MQRC_NONE);
    EXPECT_EQ(body, held);
  }
  EXPECT_EQ(browse(MQGMO_BROWSE_NEXT), "d5") << "held messages are passed over";
  // The cursor stands on d5. A message of priority 5 that arrives now belongs right after it,
  // ahead of a0 and e0, so the walk must still meet it.
  ASSERT_EQ(put(h, out, "g5", MQPMO_NO_SYNCPOINT, 0, 5), MQRC_NONE);
  std::string rest;
  for (std::string next; (next = browse(MQGMO_BROWSE_NEXT)).rfind("rc ", 0) != 0;) rest += next + " ";
  EXPECT_EQ(rest, "g5 a0 e0 ") << "a later arrival of the cursor's priority comes before lower priorities";
  // Gives c9, f9 and b5 back to their old places; the new walk from the front must show them
  // there, with g5 the seventh message.
  ASSERT_EQ(back(other), MQRC_NONE);
  std::string all = browse(MQGMO_BROWSE_FIRST) + " ";
  for (std::string next; (next = browse(MQGMO_BROWSE_NEXT)).rfind("rc ", 0) != 0;) all += next + " ";
  EXPECT_EQ(all, "c9 f9 b5 d5 g5 a0 e0 ") << "backed out, every message is shown again, once";
  EXPECT_EQ(depth(h, "Q1"), 7) << "browsing takes nothing";
  disc(other);
  disc(h);
}

TEST_P(Conformance, MessagesSurviveStopAndStartOfTheQueueManager) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  ASSERT_EQ(put(h, out, "durable", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  ASSERT_EQ(cmit(h), MQRC_NONE);
  // Put outside a unit of work and not persistent; the suite asks that it outlive a stop and start
  // as well.
  ASSERT_EQ(put(h, out, "plain", MQPMO_NO_SYNCPOINT, MQPER_NOT_PERSISTENT), MQRC_NONE);
  // Left uncommitted on purpose when the queue manager stops.
  ASSERT_EQ(put(h, out, "uncommitted", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  ASSERT_EQ(backend().stop_qmgr(qm()), MQRC_NONE);
  ASSERT_EQ(backend().start_qmgr(qm()), MQRC_NONE);
  // The stop broke this connection and the start does not mend it; the handle is given up before a
  // new connection is made.
  disc(h);
  h = connect();
  MQHOBJ in = open(h, "Q1", kIn);
  std::string a, b, c;
  // Both messages have the same priority, so they come back in the order they were put.
  EXPECT_EQ(get(h, in, a), MQRC_NONE);
  EXPECT_EQ(get(h, in, b), MQRC_NONE);
  EXPECT_EQ(get(h, in, c), MQRC_NO_MSG_AVAILABLE) << "the stop backed out the open unit of work";
  EXPECT_EQ(a + "," + b, "durable,plain");
  disc(h);
}

TEST_P(Conformance, SyncpointPutIsInvisibleToAnotherProcessUntilCommit) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  ASSERT_EQ(put(h, out, "later", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  EXPECT_EQ(depth(h, "Q1"), 1) << "depth counts uncommitted puts";
  {
    // The child lives only in this block, so its get is over before the commit below makes the
    // message visible. Its "rc 2033" is MQRC_NO_MSG_AVAILABLE.
    Child early({"get", qm(), "Q1", "0"});
    EXPECT_EQ(early.line(), "ready");
    EXPECT_EQ(early.line(), "rc 2033");
  }
  ASSERT_EQ(cmit(h), MQRC_NONE);
  Child late({"get", qm(), "Q1", "0"});
  EXPECT_EQ(late.line(), "ready");
  EXPECT_EQ(late.line(), "got later");
  EXPECT_EQ(late.wait(), 0);
  disc(h);
}

TEST_P(Conformance, BackoutRestoresOrderAndCountsBackouts) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  for (const char* body : {"first", "second"}) ASSERT_EQ(put(h, out, body), MQRC_NONE);
  std::string body;
  MQMD md;
  // Each round gets "first" and puts a message in one unit of work, then backs both out. The depth
  // of 3 is the locked "first", the waiting "second" and the uncommitted put.
  for (MQLONG round = 0; round < 2; ++round) {
    ASSERT_EQ(get(h, in, body, kSyncGet), MQRC_NONE);
    ASSERT_EQ(put(h, out, "discarded", MQPMO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(depth(h, "Q1"), 3) << "locked gets and uncommitted puts both count";
    ASSERT_EQ(back(h), MQRC_NONE);
  }
  // "first" must be back ahead of "second", with one backout counted for each round; "second" was
  // never got, so its count stays 0.
  ASSERT_EQ(get(h, in, body, kSyncGet, &md), MQRC_NONE);
  EXPECT_EQ(body, "first");
  EXPECT_EQ(md.BackoutCount, 2);
  ASSERT_EQ(cmit(h), MQRC_NONE);
  ASSERT_EQ(get(h, in, body, kSyncGet, &md), MQRC_NONE);
  EXPECT_EQ(body, "second");
  EXPECT_EQ(md.BackoutCount, 0);
  EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NO_MSG_AVAILABLE) << "backed-out put is gone";
  disc(h);
}

// A unit of work that would take a queue beyond MAXDEPTH is refused at the put, so that its
// commit never fails half done.
TEST_P(Conformance, SyncpointPutsBeyondMaxDepthAreRefusedAtThePut) {
  MQHCONN h = connect();
  MQHOBJ small = open(h, "SMALL", kOut);
  EXPECT_EQ(put(h, small, "1", MQPMO_SYNCPOINT), MQRC_NONE);
  EXPECT_EQ(put(h, small, "2", MQPMO_SYNCPOINT), MQRC_NONE);
  // SMALL takes two messages. The uncommitted puts of this same unit count towards that, and the
  // refusal leaves the unit usable: the commit below still delivers the first two.
  EXPECT_EQ(put(h, small, "3", MQPMO_SYNCPOINT), MQRC_Q_FULL);
  EXPECT_EQ(cmit(h), MQRC_NONE);
  EXPECT_EQ(depth(h, "SMALL"), 2);
  disc(h);
}

// Two units of work that each fit a queue, checked at their puts against the committed depth, but
// not both: the second commit finds the queue full, and its whole unit is backed out (its put
// gone, its get given back with one more backout) rather than the queue going past MAXDEPTH.
TEST_P(Conformance, CommitThatWouldPassMaxDepthIsBackedOutWhole) {
  MQHCONN h = connect();
  MQHOBJ q1 = open(h, "Q1", kOut);
  ASSERT_EQ(put(h, q1, "taken by the second unit"), MQRC_NONE);
  MQHOBJ small = open(h, "SMALL", kOut);
  ASSERT_EQ(put(h, small, "already there"), MQRC_NONE);  // MAXDEPTH 2: room for one more
  ASSERT_EQ(put(h, small, "first unit", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  // The second unit, on a connection of its own, put while the first was not yet committed.
  std::promise<void> second_put, first_committed;
  MQLONG second_commit = -1;
  std::thread second([&] {
    MQHCONN h2 = connect();
    MQHOBJ in2 = open(h2, "Q1", kIn), small2 = open(h2, "SMALL", kOut);
    std::string taken;
    // EXPECT and not ASSERT in this thread: an early return would leave second_put unset, and the
    // main thread would wait for it forever.
    EXPECT_EQ(get(h2, in2, taken, kSyncGet), MQRC_NONE);
    EXPECT_EQ(put(h2, small2, "second unit", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE) << "room at the put";
    second_put.set_value();
    first_committed.get_future().wait();
    // Written here and read by the main thread only after join(), so it needs no lock.
    second_commit = cmit(h2);
    disc(h2);
  });
  second_put.get_future().wait();
  EXPECT_EQ(cmit(h), MQRC_NONE);
  first_committed.set_value();
  second.join();
  EXPECT_EQ(second_commit, MQRC_BACKED_OUT);
  // The two are "already there" and the first unit's message; nothing of the second unit was left
  // behind.
  EXPECT_EQ(depth(h, "SMALL"), 2);
  MQHOBJ in = open(h, "Q1", kIn);
  std::string body;
  MQMD md;
  ASSERT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, "taken by the second unit") << "its get was backed out";
  EXPECT_EQ(md.BackoutCount, 1);
  disc(h);
}

TEST_P(Conformance, DisconnectCommits) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  ASSERT_EQ(put(h, out, "kept"), MQRC_NONE);
  ASSERT_EQ(put(h, out, "put under syncpoint", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  MQHOBJ in = open(h, "Q1", kIn);
  std::string body;
  // This get and the put above are in one open unit of work, so the disconnect has both kinds of
  // operation to commit.
  ASSERT_EQ(get(h, in, body, kSyncGet), MQRC_NONE);
  EXPECT_EQ(body, "kept");
  disc(h);
  EXPECT_EQ(h, MQHC_UNUSABLE_HCONN);
  h = connect();
  in = open(h, "Q1", kIn);
  // Only the second message is left. Had the disconnect backed the unit out, "kept" would be here
  // and the put would be gone.
  EXPECT_EQ(get(h, in, body), MQRC_NONE);
  EXPECT_EQ(body, "put under syncpoint");
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "the get was committed too";
  disc(h);
}

TEST_P(Conformance, TruncationKeepsTheMessageUnlessAccepted) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  std::string long_body(300, 'L');
  ASSERT_EQ(put(h, out, long_body), MQRC_NONE);
  char small[10];
  MQLONG length = 0;
  // The buffer holds 10 of 300 bytes. Without MQGMO_ACCEPT_TRUNCATED_MSG the get fails and the
  // message stays on the queue, though the length already tells the caller how large a buffer it
  // needs.
  EXPECT_EQ(get_into(h, in, MQGMO_SYNCPOINT, small, length), MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(length, 300) << "the true length";
  EXPECT_EQ(depth(h, "Q1"), 1);
  // With the option the same short buffer takes the message for good: the first 10 bytes are
  // delivered, the other 290 are lost and the depth falls to 0.
  EXPECT_EQ(get_into(h, in, MQGMO_NO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG, small, length),
            MQRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(std::string(small, sizeof small), long_body.substr(0, 10));
  EXPECT_EQ(depth(h, "Q1"), 0);
  disc(h);
}

// A get that fails because the message does not fit is a delivery attempt of that message: its
// BackoutCount rises as after a backout, so that a message no reader can take reaches its
// queue's backout threshold.
TEST_P(Conformance, TruncatedGetCountsAsDeliveryAttempt) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  ASSERT_EQ(put(h, out, std::string(100, 'T')), MQRC_NONE);
  // One failed get under syncpoint and one outside it, with no MQBACK between them, so the count
  // of 2 at the end comes from the failed gets alone.
  for (MQLONG options : {kSyncGet, MQGMO_NO_SYNCPOINT}) {
    char small[10];
    MQLONG length = 0;
    EXPECT_EQ(get_into(h, in, options, small, length), MQRC_TRUNCATED_MSG_FAILED);
    EXPECT_EQ(length, 100);
  }
  std::string body;
  MQMD md;
  ASSERT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, std::string(100, 'T'));
  EXPECT_EQ(md.BackoutCount, 2);
  disc(h);
}

// A get under MQGMO_SYNCPOINT_IF_PERSISTENT holds a persistent message in the unit of work and
// takes a non-persistent one for good.
TEST_P(Conformance, SyncpointIfPersistentHoldsOnlyPersistentMessages) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  // The non-persistent message goes first, so that the backout has something it must not bring
  // back ahead of the one it must.
  ASSERT_EQ(put(h, out, "not persistent"), MQRC_NONE);
  ASSERT_EQ(put(h, out, "persistent", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  std::string body;
  for (const char* expected : {"not persistent", "persistent"}) {
    ASSERT_EQ(get(h, in, body, MQGMO_SYNCPOINT_IF_PERSISTENT), MQRC_NONE);
    EXPECT_EQ(body, expected);
  }
  // Both gets are done by now, but only the persistent message is still part of the unit of work.
  ASSERT_EQ(back(h), MQRC_NONE);
  ASSERT_EQ(get(h, in, body), MQRC_NONE);
  EXPECT_EQ(body, "persistent") << "held, so the backout gave it back";
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "the other one was taken for good";
  disc(h);
}

// A define goes ahead only as far as the queue of its name allows, and a refused one changes
// nothing.
TEST_P(Conformance, DefineIsRefusedByWhatItsNameHolds) {
  std::unique_ptr<vxlink::mqi::Session> s;
  ASSERT_EQ(backend().connect(qm(), s), MQRC_NONE);
  vxlink::mqi::QueueDef local, model, fresh;
  local.name = model.name = "Q1";
  // Differs from the 5000 that Q1 has, so that a refused define which changed the queue all the
  // same would show in the inquiry below.
  local.max_depth = model.max_depth = 7;
  model.type = MQQT_MODEL;
  fresh.name = "NOT.DEFINED";
  const struct {
    const char* what;
    // A reference to one of the three definitions above, which therefore have to outlive the
    // table.
    const vxlink::mqi::QueueDef& def;
    bool replace, alter;
    MQLONG reason;
  } rows[] = {
      {"exists, neither replace nor alter", local, false, false, MQRCCF_OBJECT_ALREADY_EXISTS},
      {"alter of a queue not there", fresh, false, true, MQRC_UNKNOWN_OBJECT_NAME},
      {"replace by another type", model, true, false, MQRC_OBJECT_TYPE_ERROR},
      {"alter to another type", model, false, true, MQRC_OBJECT_TYPE_ERROR},
  };
  for (const auto& row : rows) EXPECT_EQ(s->define(row.def, row.replace, row.alter), row.reason) << row.what;
  std::vector<vxlink::mqi::QueueStatus> found;
  ASSERT_EQ(s->inquire("*", MQQT_ALL, found), MQRC_NONE);
  auto named = [&](std::string_view name) {
    return std::find_if(found.begin(), found.end(), [&](const auto& q) { return q.def.name == name; });
  };
  // The refused alter must not have made the queue it named.
  EXPECT_TRUE(named("NOT.DEFINED") == found.end());
  auto q1 = named("Q1");
  ASSERT_TRUE(q1 != found.end());
  EXPECT_EQ(q1->def.type, MQQT_LOCAL);
  EXPECT_EQ(q1->def.max_depth, 5000) << "unchanged";
  EXPECT_EQ(s->disconnect(), MQRC_NONE);
}

// Each row makes one call go wrong and names the reason it must give; none may be 2195.
struct BadCall {
  const char* name;
  MQLONG reason;
  // Run only when the loop reaches the row, so a call sees what the rows before it did to the
  // queues.
  std::function<MQLONG()> call;
};

MQLONG open_reason(MQHCONN h, const char* name, MQLONG options, void (*edit)(MQOD&) = nullptr) {
  MQOD od = {MQOD_DEFAULT};
  // Copies at most the 48 characters of the field. A name of that length has no terminator, and a
  // shorter one is ended by the zeros of MQOD_DEFAULT.
  std::memcpy(od.ObjectName, name, std::min(std::strlen(name), sizeof od.ObjectName));
  // Comes last, so that a row can spoil any field of an otherwise valid descriptor, the name
  // included.
  if (edit) edit(od);
  MQHOBJ o;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &o, &cc, &rc);
  return rc;
}

// Starts from a put that would succeed and lets the row break one thing: a field through edit, or
// the length or buffer. edit is a plain function pointer, so only lambdas without captures can be
// passed.
MQLONG raw_put(MQHCONN h, MQHOBJ o, void (*edit)(MQMD&, MQPMO&), MQLONG length = 4,
               const void* buffer = "data") {
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  edit(md, pmo);
  MQLONG cc, rc;
  MQPUT(h, o, &md, &pmo, length, buffer, &cc, &rc);
  return rc;
}

MQLONG raw_get(MQHCONN h, MQHOBJ o, void (*edit)(MQMD&, MQGMO&), MQLONG length = 16,
               bool with_buffer = true, bool with_length = true) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  edit(md, gmo);
  // The length passed to MQGET is not checked against this array, so a row may give at most 16.
  char buffer[16];
  MQLONG data_length, cc, rc;
  // Either pointer can be made NULL while the rest of the call stays valid, so the reason points
  // at that argument alone.
  MQGET(h, o, &md, &gmo, length, with_buffer ? buffer : nullptr, with_length ? &data_length : nullptr, &cc, &rc);
  return rc;
}

MQLONG connect_reason(const char* name) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(name, &h, &cc, &rc);
  // A name that does connect after all is disconnected again, so that no connection outlives the
  // call.
  if (cc != MQCC_FAILED) MQDISC(&h, &cc, &rc);
  return rc;
}

TEST_P(Conformance, BadCallsGiveTheirReason) {
  MQHCONN h = connect();
  // The shared input handle is not only for the get rows: it also makes the later exclusive open
  // of Q1 fail with MQRC_OBJECT_IN_USE.
  MQHOBJ in = open(h, "Q1", kIn), out = open(h, "Q1", kOut);
  MQHOBJ small = open(h, "SMALL", kOut);
  // One character more than the 48 a queue manager's name may have.
  std::string too_long(49, 'Q');
  const BadCall rows[] = {
      {"unknown queue", MQRC_UNKNOWN_OBJECT_NAME, [&] { return open_reason(h, "NO.SUCH.QUEUE", kOut); }},
      {"queue name with a blank", MQRC_OBJECT_NAME_ERROR, [&] { return open_reason(h, "BAD NAME", kOut); }},
      {"queue name with a semicolon", MQRC_OBJECT_NAME_ERROR, [&] { return open_reason(h, "Q1;DROP", kOut); }},
      {"dynamic queue name that makes no valid name", MQRC_OBJECT_NAME_ERROR, [&] {
         // The queue manager puts characters of its own in place of the asterisk, so the semicolon
         // would end up in the generated name. Five bytes are copied, without a terminator.
         return open_reason(h, "SYSTEM.DEFAULT.MODEL.QUEUE", kOut, [](MQOD& od) { std::memcpy(od.DynamicQName, "BAD;*", 5); });
       }},
      {"OD with wrong StrucId", MQRC_OD_ERROR, [&] { return open_reason(h, "Q1", kOut, [](MQOD& od) { od.StrucId[0] = 'X'; }); }},
      {"OD version 3", MQRC_OD_ERROR, [&] { return open_reason(h, "Q1", kOut, [](MQOD& od) { od.Version = 3; }); }},
      {"object type not a queue", MQRC_OBJECT_TYPE_ERROR, [&] { return open_reason(h, "Q1", kOut, [](MQOD& od) { od.ObjectType = 5; }); }},
      {"two input options", MQRC_OPTIONS_ERROR, [&] { return open_reason(h, "Q1", MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE); }},
      {"exclusive input while shared is open", MQRC_OBJECT_IN_USE, [&] { return open_reason(h, "Q1", MQOO_INPUT_EXCLUSIVE); }},
      {"NULL object descriptor", MQRC_OD_ERROR, [&] { MQHOBJ o; MQLONG cc, rc; MQOPEN(h, nullptr, kOut, &o, &cc, &rc); return rc; }},
      {"message over MAXMSGL", MQRC_MSG_TOO_BIG_FOR_Q, [&] { return put(h, small, std::string(17, 'x')); }},
      {"queue over MAXDEPTH", MQRC_Q_FULL, [&] { put(h, small, "1"); put(h, small, "2"); return put(h, small, "3"); }},
      {"put on an input handle", MQRC_NOT_OPEN_FOR_OUTPUT, [&] { return put(h, in, "x"); }},
      {"get on an output handle", MQRC_NOT_OPEN_FOR_INPUT, [&] { std::string b; return get(h, out, b); }},
      {"unknown object handle", MQRC_HOBJ_ERROR, [&] { return put(h, 987654, "x"); }},
      {"unknown connection handle", MQRC_HCONN_ERROR, [&] { MQLONG cc, rc; MQCMIT(987654, &cc, &rc); return rc; }},
      {"object handle used as connection", MQRC_HCONN_ERROR, [&] { MQLONG cc, rc; MQBACK(out, &cc, &rc); return rc; }},
      {"handle of another connection", MQRC_HOBJ_ERROR, [&] {
         // out is a valid handle, but it belongs to h; used with another connection it must be
         // refused as if it did not exist.
         MQHCONN other = connect();
         MQLONG reason = put(other, out, "x");
         disc(other);
         return reason; }},
      {"MD with wrong StrucId", MQRC_MD_ERROR, [&] { return raw_put(h, out, [](MQMD& md, MQPMO&) { md.StrucId[1] = 'X'; }); }},
      {"PMO version 9", MQRC_PMO_ERROR, [&] { return raw_put(h, out, [](MQMD&, MQPMO& p) { p.Version = 9; }); }},
      {"both syncpoint options", MQRC_OPTIONS_ERROR, [&] { return raw_put(h, out, [](MQMD&, MQPMO& p) { p.Options = MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT; }); }},
      {"persistence 7", MQRC_PERSISTENCE_ERROR, [&] { return raw_put(h, out, [](MQMD& md, MQPMO&) { md.Persistence = 7; }); }},
      {"priority -5", MQRC_PRIORITY_ERROR, [&] { return raw_put(h, out, [](MQMD& md, MQPMO&) { md.Priority = -5; }); }},
      {"negative put length", MQRC_BUFFER_LENGTH_ERROR, [&] { return raw_put(h, out, [](MQMD&, MQPMO&) {}, -1); }},
      {"NULL put buffer", MQRC_BUFFER_ERROR, [&] { return raw_put(h, out, [](MQMD&, MQPMO&) {}, 4, nullptr); }},
      {"GMO with wrong StrucId", MQRC_GMO_ERROR, [&] { return raw_get(h, in, [](MQMD&, MQGMO& g) { g.StrucId[0] = 'g'; }); }},
      {"negative get length", MQRC_BUFFER_LENGTH_ERROR, [&] { return raw_get(h, in, [](MQMD&, MQGMO&) {}, -3); }},
      {"NULL get buffer", MQRC_BUFFER_ERROR, [&] { return raw_get(h, in, [](MQMD&, MQGMO&) {}, 16, false); }},
      {"NULL data length", MQRC_DATA_LENGTH_ERROR, [&] { return raw_get(h, in, [](MQMD&, MQGMO&) {}, 16, true, false); }},
      {"wait interval -2", MQRC_WAIT_INTERVAL_ERROR, [&] { return raw_get(h, in, [](MQMD&, MQGMO& g) { g.Options = MQGMO_WAIT; g.WaitInterval = -2; }); }},
      {"browse on a handle without browse", MQRC_NOT_OPEN_FOR_BROWSE, [&] { return raw_get(h, in, [](MQMD&, MQGMO& g) { g.Options = MQGMO_BROWSE_FIRST; }); }},
      {"queue-manager name of 49 characters", MQRC_Q_MGR_NAME_ERROR, [&] { return connect_reason(too_long.c_str()); }},
      {"queue-manager name with a slash", MQRC_Q_MGR_NAME_ERROR, [&] { return connect_reason("../etc"); }},
      {"queue manager that does not exist", MQRC_Q_MGR_NOT_AVAILABLE, [&] { return connect_reason("NOSUCHQM"); }},
  };
  for (const BadCall& row : rows) {
    SCOPED_TRACE(row.name);
    MQLONG rc = row.call();
    // Checks without stopping, so that one wrong reason does not hide the rows after it.
    EXPECT_EQ(rc, row.reason) << row.name << ": " << vxlink::mqi::reason_name(rc);
  }
  std::string body;
  // The MAXDEPTH row left "1" and "2" on SMALL, and none of the failed calls after it may have
  // disturbed them.
  EXPECT_EQ(get(h, open(h, "SMALL", kIn), body), MQRC_NONE) << "earlier puts stay intact";
  disc(h);
}

TEST_P(Conformance, ModelQueueMakesTemporaryQueues) {
  MQHCONN h = connect();
  std::string first, second;
  // Opening a model queue creates a queue and opens that one; the name it was given comes back in
  // the last argument.
  MQHOBJ a = open(h, "SYSTEM.DEFAULT.MODEL.QUEUE", MQOO_INPUT_AS_Q_DEF | MQOO_OUTPUT, &first);
  // The handle is not kept: this queue is there to show that a disconnect deletes a temporary
  // queue nobody closed.
  open(h, "SYSTEM.DEFAULT.MODEL.QUEUE", MQOO_INPUT_AS_Q_DEF, &second);
  EXPECT_EQ(first.rfind("AMQ.", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(put(h, a, "np"), MQRC_NONE);
  // Nothing persistent may go to a queue that vanishes with its creator. The refused message is
  // not in the depth of 2 checked below.
  EXPECT_EQ(put(h, a, "p", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_PERSISTENT_NOT_ALLOWED);
  MQHOBJ by_name = open(h, first, kOut);
  EXPECT_EQ(put(h, by_name, "via name"), MQRC_NONE);
  EXPECT_EQ(depth(h, first), 2);
  MQLONG cc, rc;
  MQCLOSE(h, &by_name, MQCO_NONE, &cc, &rc);
  // Closing the handle that created the queue deletes it, even with two messages on it. The second
  // handle is closed first, so nothing else holds the queue open.
  MQCLOSE(h, &a, MQCO_NONE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(a, MQHO_UNUSABLE_HOBJ);
  EXPECT_EQ(open_reason(h, first.c_str(), kOut), MQRC_UNKNOWN_OBJECT_NAME) << "closed: deleted";
  disc(h);
  h = connect();
  EXPECT_EQ(open_reason(h, second.c_str(), kOut), MQRC_UNKNOWN_OBJECT_NAME) << "disconnected: deleted";
  disc(h);
}

TEST_P(Conformance, WaitingGetIsWokenByAnotherProcessesCommit) {
  // The child may wait up to a minute, far longer than the wake-up should take. A commit that
  // never reaches it shows as a line other than "got wake up".
  Child waiter({"get", qm(), "Q1", "60000"});
  ASSERT_EQ(waiter.line(), "ready");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  ASSERT_EQ(put(h, out, "wake up", MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  ASSERT_EQ(cmit(h), MQRC_NONE);
  EXPECT_EQ(waiter.line(), "got wake up");
  EXPECT_EQ(waiter.wait(), 0);
  disc(h);
}

// Several gets waiting on one queue each get a message of their own, none twice, whether the
// messages come in one commit or one by one (a commit may wake only as many as it made visible).
TEST_P(Conformance, EveryWaitingGetIsWokenForAMessageOfItsOwn) {
  for (bool one_commit : {true, false}) {
    SCOPED_TRACE(one_commit ? "three messages in one commit" : "one message in each of three commits");
    std::vector<std::unique_ptr<Child>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<Child>(std::vector<std::string>{"get", qm(), "Q1", "20000"}));
    // All three children have reported before the first put, so that the messages meet several
    // readers and not one after another.
    for (auto& w : waiters) ASSERT_EQ(w->line(), "ready");
    MQHCONN h = connect();
    MQHOBJ out = open(h, "Q1", kOut);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(put(h, out, "m" + std::to_string(i), MQPMO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
      if (!one_commit) {
        ASSERT_EQ(cmit(h), MQRC_NONE);
      }
    }
    if (one_commit) {
      ASSERT_EQ(cmit(h), MQRC_NONE);
    }
    // Which child gets which message is left open. A message delivered twice, or a child that ran
    // out of time, leaves the set different from the three expected lines.
    std::set<std::string> got;
    for (auto& w : waiters) got.insert(w->line());
    EXPECT_EQ(got, (std::set<std::string>{"got m0", "got m1", "got m2"}));
    for (auto& w : waiters) EXPECT_EQ(w->wait(), 0);
    disc(h);
  }
}

TEST_P(Conformance, StopBreaksConnectionsAndStartAcceptsNewOnes) {
  Child waiter({"get", qm(), "Q1", "60000"});
  ASSERT_EQ(waiter.line(), "ready");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  ASSERT_EQ(backend().stop_qmgr(qm()), MQRC_NONE);
  // 2009 is MQRC_CONNECTION_BROKEN. The child had a minute to wait, so the line shows that the
  // stop itself ended its get.
  EXPECT_EQ(waiter.line(), "rc 2009") << "the stop ends a waiting get";
  EXPECT_EQ(put(h, out, "x"), MQRC_CONNECTION_BROKEN);
  EXPECT_EQ(cmit(h), MQRC_CONNECTION_BROKEN);
  // While the queue manager is stopped a new connect is refused, with the same reason as for one
  // that does not exist.
  EXPECT_EQ(connect_reason(qm().c_str()), MQRC_Q_MGR_NOT_AVAILABLE);
  ASSERT_EQ(backend().start_qmgr(qm()), MQRC_NONE);
  // A restart must not bring an old handle back to life: its unit of work was lost with the stop,
  // and the application has to learn that and connect again.
  EXPECT_EQ(put(h, out, "x"), MQRC_CONNECTION_BROKEN) << "an old connection stays broken";
  disc(h);
  h = connect();
  EXPECT_EQ(put(h, open(h, "Q1", kOut), "after start"), MQRC_NONE);
  disc(h);
}

TEST_P(Conformance, KilledProcessHasItsWorkBackedOut) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  ASSERT_EQ(put(h, out, "precious", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  // This child takes the message under syncpoint and keeps it, so the unit of work is still open
  // when it is killed.
  Child holder({"hold", qm(), "Q1"});
  EXPECT_EQ(holder.line(), "ready");
  ASSERT_EQ(holder.line(), "held precious");
  Child temp({"temp", qm()});
  std::string temp_line = temp.line();
  ASSERT_EQ(temp_line.rfind("temp AMQ.", 0), 0u) << temp_line;
  std::string body;
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "locked by the holder";
  // A message held by another process cannot be got, but it still counts in the depth.
  EXPECT_EQ(depth(h, "Q1"), 1);
  holder.kill_hard();
  temp.kill_hard();
  // Waits until both processes are really gone before looking at what they left.
  holder.wait();
  temp.wait();
  MQMD md;
  ASSERT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, "precious");
  // The death of the holder counts as a backout, just as an MQBACK of its own would.
  EXPECT_EQ(md.BackoutCount, 1);
  // Skips the five characters of "temp " to get the queue's name. depth() gives a failure as the
  // negative reason.
  EXPECT_EQ(depth(h, temp_line.substr(5)), -MQRC_UNKNOWN_OBJECT_NAME) << "its temporary queue went with it";
  disc(h);
}

// A reader may be sent messages ahead of its gets (a broker consumer's prefetch window): those
// it never took go back when it closes the queue, uncounted, for any other process to take.
TEST_P(Conformance, MessagesSentAheadGoBackUncountedOnClose) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  for (const char* body : {"m1", "m2", "m3", "STOP"})
    ASSERT_EQ(put(h, out, body, MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  MQHOBJ in = open(h, "Q1", kIn);
  std::string body;
  // Taking m1 may already bring the messages behind it to this reader; they are the ones whose
  // return is tested.
  ASSERT_EQ(get(h, in, body, kSyncGet), MQRC_NONE);
  EXPECT_EQ(body, "m1");
  ASSERT_EQ(cmit(h), MQRC_NONE);
  MQLONG cc, rc;
  // Only the queue is closed and the connection stays open, so it must be the close that gives the
  // messages back and not the end of the connection.
  MQCLOSE(h, &in, MQCO_NONE, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(depth(h, "Q1"), 3);
  Child reader({"consume", qm(), "Q1"});
  // The number after each body is its backout count: 0 shows that being sent ahead and returned is
  // no delivery attempt. The order of the puts must have survived as well.
  for (const char* expected : {"got m2 0", "got m3 0", "got STOP 0", "stopped"}) EXPECT_EQ(reader.line(), expected);
  EXPECT_EQ(reader.wait(), 0);
  disc(h);
}

// A reader killed while its unit of work holds a message: that one comes back flagged as
// delivered before, and whatever was sent ahead of it comes back as well.
TEST_P(Conformance, AKilledReaderLosesNothingSentAhead) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut);
  for (const char* body : {"k1", "k2", "k3"})
    ASSERT_EQ(put(h, out, body, MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  Child holder({"hold", qm(), "Q1"});
  EXPECT_EQ(holder.line(), "ready");
  ASSERT_EQ(holder.line(), "held k1");
  holder.kill_hard();
  holder.wait();
  MQHOBJ in = open(h, "Q1", kIn);
  std::map<std::string, MQLONG> counts;
  // Runs until three different bodies have come or a get fails. Only the set and k1's count are
  // checked, because the order after a kill is left open.
  for (std::string body; counts.size() < 3;) {
    MQMD md;
    // Waits up to ten seconds for each message, since the messages of a killed process may take a
    // moment to come back.
    if (get(h, in, body, MQGMO_NO_SYNCPOINT | MQGMO_WAIT, &md, 10000) != MQRC_NONE) break;
    counts[body] = md.BackoutCount;
  }
  EXPECT_EQ(counts.size(), 3u) << "nothing is lost";
  EXPECT_EQ(counts["k1"], 1) << "the held message was delivered before";
  std::string body;
  // A second copy of any of the three would still be on the queue now.
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "and none comes twice";
  disc(h);
}

TEST_P(Conformance, DepthThroughAdministrationBags) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q2", kOut);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(put(h, out, "m"), MQRC_NONE);
  EXPECT_EQ(depth(h, "Q2"), 3);
  EXPECT_EQ(depth(h, "NO.SUCH.QUEUE"), -MQRC_UNKNOWN_OBJECT_NAME) << "3008 with 2085 inside";

  MQHBAG request, response, nested;
  MQLONG cc, rc, count = 0, value = 0, length = 0;
  mqCreateBag(MQCBO_ADMIN_BAG, &request, &cc, &rc);
  mqCreateBag(MQCBO_ADMIN_BAG, &response, &cc, &rc);
  // The name is given with its length, 2, and the asterisk makes it generic: it matches Q1 and Q2
  // but not SMALL.
  mqAddString(request, MQCA_Q_NAME, 2, "Q*", &cc, &rc);
  // Limits the answer to this attribute beside the name, which is why asking for the maximum depth
  // further down finds no such selector.
  mqAddInquiry(request, MQIA_CURRENT_Q_DEPTH, &cc, &rc);
  mqExecute(h, MQCMD_INQUIRE_Q, MQHB_NONE, request, response, MQHO_NONE, MQHO_NONE, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  // The response holds one nested bag for each queue that matched, numbered from 0, so index 1 is
  // Q2 and index 2 does not exist.
  mqCountItems(response, MQHA_BAG_HANDLE, &count, &cc, &rc);
  EXPECT_EQ(count, 2) << "Q1 and Q2";
  mqInquireBag(response, MQHA_BAG_HANDLE, 1, &nested, &cc, &rc);
  char name[MQ_Q_NAME_LENGTH];
  mqInquireString(nested, MQCA_Q_NAME, 0, sizeof name, name, &length, nullptr, &cc, &rc);
  EXPECT_STREQ(name, "Q2");
  mqInquireInteger(nested, MQIA_CURRENT_Q_DEPTH, MQIND_NONE, &value, &cc, &rc);
  EXPECT_EQ(value, 3);
  mqInquireInteger(nested, MQIA_MAX_Q_DEPTH, MQIND_NONE, &value, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SELECTOR_NOT_PRESENT) << "only what was asked";
  mqInquireBag(response, MQHA_BAG_HANDLE, 2, &nested, &cc, &rc);
  EXPECT_EQ(rc, MQRC_INDEX_NOT_PRESENT);
  MQHBAG bogus = 424242;
  mqDeleteBag(&bogus, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HBAG_ERROR);
  mqInquireBag(response, MQHA_BAG_HANDLE, 0, &nested, &cc, &rc);
  // The nested bags were made by mqExecute and belong to the response. A caller may read them but
  // not delete them; they go when the response bag is deleted.
  mqDeleteBag(&nested, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SYSTEM_BAG_NOT_DELETABLE);
  // 99 is none of the commands the interface carries out, and must be refused by its number
  // although both bags are valid.
  mqExecute(h, 99, MQHB_NONE, request, response, MQHO_NONE, MQHO_NONE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_COMMAND_TYPE_ERROR);
  mqDeleteBag(&request, &cc, &rc);
  mqDeleteBag(&response, &cc, &rc);
  // Like MQDISC and MQCLOSE, the delete overwrites the caller's handle, so a later use of it
  // cannot reach another bag.
  EXPECT_EQ(response, MQHB_UNUSABLE_HBAG);
  disc(h);
}

TEST_P(Conformance, ConcurrentProducersNeverFail) {
  std::vector<std::unique_ptr<Child>> producers;
  // Starts all 100 processes before the first answer is read, so that they compete for the queue.
  // Puts under syncpoint and outside it alternate, to mix both paths.
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 25; ++i)
      producers.push_back(std::make_unique<Child>(std::vector<std::string>{"put", qm(), "Q2", "m", i % 2 ? "sync" : "nosync"}));
  int failed = 0;
  // Any line but "put" counts as a failure, so a producer that was turned away because of the
  // others shows here, and the depth of 100 then proves that no put was lost.
  for (auto& c : producers) failed += c->line() != "put";
  EXPECT_EQ(failed, 0);
  MQHCONN h = connect();
  EXPECT_EQ(depth(h, "Q2"), 100);
  disc(h);
}

// Sixteen processes opening a queue at once all read the catalogue as the last define left it,
// and none waits for another to be done with it.
TEST_P(Conformance, SixteenProcessesOpeningAtOnceSeeTheSameCatalogue) {
  std::unique_ptr<vxlink::mqi::Session> s;
  ASSERT_EQ(backend().connect(qm(), s), MQRC_NONE);
  vxlink::mqi::QueueDef latest;
  latest.name = "LATEST";
  // The body the children put, "too long", has 8 bytes, so a child that knows this limit must be
  // refused for size.
  latest.max_msg_length = 4;
  ASSERT_EQ(s->define(latest, false, false), MQRC_NONE);
  ASSERT_EQ(s->disconnect(), MQRC_NONE);
  std::vector<std::unique_ptr<Child>> openers;
  // All sixteen are started before any answer is read, so that their opens overlap.
  for (int i = 0; i < 16; ++i)
    openers.push_back(std::make_unique<Child>(std::vector<std::string>{"put", qm(), "LATEST", "too long", "nosync"}));
  std::vector<std::string> answers;
  for (auto& c : openers) answers.push_back(c->line());
  // This reason needs both the open and the new limit to be right: a child reading an older
  // catalogue would not find the queue and would report another reason.
  EXPECT_EQ(answers, std::vector<std::string>(16, "rc " + std::to_string(MQRC_MSG_TOO_BIG_FOR_Q)))
      << "each opened LATEST and knew its MAXMSGL";
}

// Every TEST_P above runs once for each backend. The backend's name becomes the end of the test's
// name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Conformance, ::testing::ValuesIn(all_backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace mqitest
