// Poison messages on every backend: a message backed out up to its queue's threshold moves, in the
// backout itself, to the backout queue (or the dead-letter queue) as it was put, behind a
// dead-letter header that says where it was and why it moved; when that queue cannot take it, it
// stays where it was.
#include "tests/mqi/fixture.hpp"

#include "mqi/core/queue_attributes.hpp"
#include "mqi/core/registry.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace mqitest {
namespace {

using vxlink::mqi::QmgrAttributes;
using vxlink::mqi::QueueDef;
using vxlink::mqi::Session;

constexpr MQLONG kIn = MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING;
constexpr MQLONG kOut = MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING;

class Backout : public Conformance {
 protected:
  // Defines `name` with the attributes given; the queue manager's DEADQ when `deadq` is set.
  void define(const std::string& name, MQLONG threshold, const std::string& boqname, MQLONG max_depth = 5000,
              MQLONG max_msg_length = 4 * 1024 * 1024) {
    std::unique_ptr<Session> s;
    ASSERT_EQ(backend().connect(qm(), s), MQRC_NONE);
    QueueDef def;
    def.name = name;
    def.max_depth = max_depth;
    def.max_msg_length = max_msg_length;
    def.backout_threshold = threshold;
    def.backout_queue = boqname;
    ASSERT_EQ(s->define(def, true, false), MQRC_NONE);
    std::vector<vxlink::mqi::QueueStatus> found;
    ASSERT_EQ(s->inquire(name, MQQT_LOCAL, found), MQRC_NONE);
    EXPECT_EQ(found.at(0).def.backout_threshold, threshold);
    EXPECT_EQ(found.at(0).def.backout_queue, boqname);
    s->disconnect();
  }
  void set_deadq(const std::string& name) {
    std::unique_ptr<Session> s;
    ASSERT_EQ(backend().connect(qm(), s), MQRC_NONE);
    ASSERT_EQ(s->alter_qmgr(QmgrAttributes{.dead_letter_queue = name, .counters = {}}), MQRC_NONE);
    QmgrAttributes back;
    ASSERT_EQ(s->inquire_qmgr(back), MQRC_NONE);
    EXPECT_EQ(back.dead_letter_queue, name);
    s->disconnect();
  }
  // The body of a moved message after its dead-letter header, once the header proved to say that
  // it came from `queue` of this queue manager for `reason`, moved by this program just now, and to
  // keep the format the message was put with (the fixture puts MQFMT_NONE).
  std::string after_header(const MQMD& md, const std::string& body, const std::string& queue, MQLONG reason) {
    MQDLH h;
    EXPECT_EQ(std::string(md.Format, sizeof md.Format), MQFMT_DEAD_LETTER_HEADER);
    if (body.size() < sizeof h) {
      ADD_FAILURE() << "no room for a header in " << body.size() << " bytes";
      return body;
    }
    std::memcpy(&h, body.data(), sizeof h);
    EXPECT_EQ(std::string(h.StrucId, 4), "DLH ");
    EXPECT_EQ(h.Version, MQDLH_VERSION_1);
    EXPECT_EQ(h.Reason, reason);
    EXPECT_EQ(trimmed(h.DestQName), queue);
    EXPECT_EQ(trimmed(h.DestQMgrName), qm());
    EXPECT_EQ(std::string(h.Format, sizeof h.Format), MQFMT_NONE);
    EXPECT_EQ(h.Encoding, MQENC_NATIVE);
    // YYYYMMDD then HHMMSSTH compare as text: the move came no earlier than the put.
    const std::string moved = std::string(h.PutDate, 8) + std::string(h.PutTime, 8);
    EXPECT_TRUE(std::all_of(moved.begin(), moved.end(), [](char c) { return c >= '0' && c <= '9'; })) << moved;
    EXPECT_GE(moved, std::string(md.PutDate, 8) + std::string(md.PutTime, 8));
    EXPECT_NE(trimmed(h.PutApplName), "");
    return body.substr(sizeof h);
  }
  template <std::size_t N>
  static std::string trimmed(const MQCHAR (&field)[N]) {
    std::string s(field, strnlen(field, N));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Gets the message under syncpoint and backs it out, `times` times; returns the last count seen.
  MQLONG get_and_back_out(MQHCONN h, MQHOBJ in, int times) {
    MQLONG seen = -1;
    for (int i = 0; i < times; ++i) {
      std::string body;
      MQMD md;
      EXPECT_EQ(get(h, in, body, MQGMO_SYNCPOINT, &md), MQRC_NONE) << "round " << i;
      seen = md.BackoutCount;
      MQLONG cc, rc;
      MQBACK(h, &cc, &rc);
      EXPECT_EQ(rc, MQRC_NONE);
    }
    return seen;
  }
};

TEST_P(Backout, ReachingTheThresholdMovesTheMessageOnceWithItsDescriptor) {
  define("BOQ", 0, "");
  define("Q1", 2, "BOQ");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn), boq = open(h, "BOQ", kIn);
  MQMD put_md;
  ASSERT_EQ(put(h, out, "poison", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT, 3, &put_md), MQRC_NONE);
  ASSERT_EQ(put(h, out, "next", MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT, 0), MQRC_NONE);
  EXPECT_EQ(get_and_back_out(h, in, 2), 1) << "the second get sees one backout";

  std::string body;
  MQMD md;
  ASSERT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(body, "next") << "the queue is no longer blocked";
  ASSERT_EQ(get(h, boq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_BACKED_OUT), "poison");
  EXPECT_EQ(md.BackoutCount, 2);
  EXPECT_EQ(std::memcmp(md.MsgId, put_md.MsgId, sizeof md.MsgId), 0);
  EXPECT_EQ(std::memcmp(md.PutDate, put_md.PutDate, sizeof md.PutDate), 0);
  EXPECT_EQ(std::memcmp(md.PutTime, put_md.PutTime, sizeof md.PutTime), 0);
  EXPECT_EQ(md.Priority, 3);
  EXPECT_EQ(md.Persistence, MQPER_PERSISTENT);
  EXPECT_EQ(get(h, boq, body, MQGMO_NO_SYNCPOINT), MQRC_NO_MSG_AVAILABLE) << "moved once";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

TEST_P(Backout, WithoutBackoutQueueTheDeadLetterQueueTakesIt) {
  define("DLQ", 0, "");
  define("Q1", 1, "");
  set_deadq("DLQ");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn), dlq = open(h, "DLQ", kIn);
  ASSERT_EQ(put(h, out, "poison"), MQRC_NONE);
  get_and_back_out(h, in, 1);
  std::string body;
  MQMD md;
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE);
  ASSERT_EQ(get(h, dlq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_BACKED_OUT), "poison");
  EXPECT_EQ(md.BackoutCount, 1);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A message longer than every reader's buffer moves on by its failed gets alone, whole.
TEST_P(Backout, GetsThatFailOnSizeMoveTheMessageAtTheThreshold) {
  define("BOQ", 0, "");
  define("Q1", 2, "BOQ");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn), boq = open(h, "BOQ", kIn);
  const std::string oversize(500, 'O');
  ASSERT_EQ(put(h, out, oversize, MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT), MQRC_NONE);
  char small[64];
  for (int attempt = 0; attempt < 2; ++attempt) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_SYNCPOINT;
    MQLONG length = 0, cc, rc;
    MQGET(h, in, &md, &gmo, sizeof small, small, &length, &cc, &rc);
    EXPECT_EQ(rc, MQRC_TRUNCATED_MSG_FAILED) << "attempt " << attempt;
  }
  std::string body;
  MQMD md;
  EXPECT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT), MQRC_NO_MSG_AVAILABLE);
  ASSERT_EQ(get(h, boq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_TRUNCATED_MSG_FAILED), oversize);
  EXPECT_EQ(md.BackoutCount, 2);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A backout queue that is missing, full, or too short for the message with its header keeps the
// message where it was, counted.
TEST_P(Backout, MessageStaysWhenTheBackoutQueueCannotTakeIt) {
  define("FULL", 0, "", 1);
  define("SHORT", 0, "", 5000, static_cast<MQLONG>(sizeof(MQDLH)) + 5);  // "poison" fits, not with a header
  define("Q1", 1, "NOWHERE");
  define("Q2", 1, "FULL");
  define("Q3", 1, "SHORT");
  MQHCONN h = connect();
  MQHOBJ full = open(h, "FULL", kOut);
  ASSERT_EQ(put(h, full, "already here"), MQRC_NONE);
  for (const char* queue : {"Q1", "Q2", "Q3"}) {
    MQHOBJ out = open(h, queue, kOut), in = open(h, queue, kIn);
    ASSERT_EQ(put(h, out, "poison"), MQRC_NONE);
    get_and_back_out(h, in, 2);
    std::string body;
    MQMD md;
    ASSERT_EQ(get(h, in, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE) << queue;
    EXPECT_EQ(body, "poison");
    EXPECT_EQ(md.BackoutCount, 2);
  }
  EXPECT_EQ(depth(h, "FULL"), 1);
  EXPECT_EQ(depth(h, "SHORT"), 0);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A moved message keeps its priority in the backout queue: the later, more urgent one is read
// first (on a replicated queue, from the half its priority picks).
TEST_P(Backout, TheBackoutQueueReadsTheMovedMessagesByPriority) {
  define("BOQ", 0, "");
  define("Q1", 1, "BOQ");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn), boq = open(h, "BOQ", kIn);
  for (MQLONG priority : {2, 7}) {
    ASSERT_EQ(put(h, out, "priority " + std::to_string(priority), MQPMO_NO_SYNCPOINT, MQPER_PERSISTENT, priority),
              MQRC_NONE);
    get_and_back_out(h, in, 1);
  }
  std::string body;
  MQMD md;
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "both moved";
  ASSERT_EQ(get(h, boq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_BACKED_OUT), "priority 7");
  EXPECT_EQ(md.Priority, 7);
  ASSERT_EQ(get(h, boq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_BACKED_OUT), "priority 2");
  EXPECT_EQ(md.Priority, 2);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A message that moves on again (its backout queue has a threshold of its own) keeps the header
// of its first move: the queue it was first refused on is the one a reader needs.
TEST_P(Backout, AMessageMovedTwiceKeepsItsFirstOrigin) {
  define("DLQ", 0, "");
  define("BOQ", 1, "DLQ");
  define("Q1", 1, "BOQ");
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn), boq = open(h, "BOQ", kIn), dlq = open(h, "DLQ", kIn);
  ASSERT_EQ(put(h, out, "poison"), MQRC_NONE);
  get_and_back_out(h, in, 1);
  get_and_back_out(h, boq, 1);
  std::string body;
  MQMD md;
  EXPECT_EQ(get(h, boq, body), MQRC_NO_MSG_AVAILABLE);
  ASSERT_EQ(get(h, dlq, body, MQGMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(after_header(md, body, "Q1", MQRC_BACKED_OUT), "poison") << "one header, the first";
  EXPECT_EQ(md.BackoutCount, 2);
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A temporary queue takes every attribute of the model it is made from: an inquiry of it reads
// them back, its default priority reaches its messages, and its poison messages move to the
// model's backout queue.
TEST_P(Backout, AModelsAttributesReachItsTemporaryQueue) {
  define("BOQ", 0, "");
  std::unique_ptr<Session> s;
  ASSERT_EQ(backend().connect(qm(), s), MQRC_NONE);
  QueueDef model;
  model.name = "REPLY.MODEL";
  model.type = MQQT_MODEL;
  model.max_depth = 7;
  model.max_msg_length = 2048;
  model.default_priority = 6;
  model.description = "replies of the pricing run";
  model.backout_threshold = 2;
  model.backout_queue = "BOQ";
  ASSERT_EQ(s->define(model, false, false), MQRC_NONE);
  vxlink::mqi::OpenedQueue temporary, boq;
  ASSERT_EQ(s->open(model.name, "REPLY.*", MQOO_INPUT_SHARED, true, false, temporary), MQRC_NONE);
  ASSERT_EQ(s->open("BOQ", "", MQOO_INPUT_SHARED, false, false, boq), MQRC_NONE);

  std::vector<vxlink::mqi::QueueStatus> found;
  ASSERT_EQ(s->inquire(temporary.name, MQQT_LOCAL, found), MQRC_NONE);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].temporary);
  EXPECT_EQ(found[0].def.type, MQQT_LOCAL);
  for (const vxlink::mqi::QueueAttribute& a : vxlink::mqi::kQueueAttributes)
    EXPECT_EQ(command_value(a, found[0].def), command_value(a, model)) << a.keyword << " of " << temporary.name;

  MQMD md = {MQMD_DEFAULT};
  const std::string text = "poison";
  ASSERT_EQ(s->put(temporary.id, md, false, true, std::as_bytes(std::span(text))), MQRC_NONE);
  std::byte buffer[512];
  MQLONG length = 0;
  const vxlink::mqi::GetRequest under_syncpoint{.options = MQGMO_SYNCPOINT, .syncpoint = true};
  for (int round = 0; round < 2; ++round) {
    md = MQMD{MQMD_DEFAULT};
    ASSERT_EQ(s->get(temporary.id, md, under_syncpoint, buffer, length), MQRC_NONE) << "round " << round;
    ASSERT_EQ(s->backout(), MQRC_NONE);
  }
  md = MQMD{MQMD_DEFAULT};
  EXPECT_EQ(s->get(temporary.id, md, {}, buffer, length), MQRC_NO_MSG_AVAILABLE) << "moved at the threshold";
  md = MQMD{MQMD_DEFAULT};
  ASSERT_EQ(s->get(boq.id, md, {}, buffer, length), MQRC_NONE);
  const std::string moved(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  EXPECT_EQ(after_header(md, moved, temporary.name, MQRC_BACKED_OUT), text);
  EXPECT_EQ(md.BackoutCount, 2);
  EXPECT_EQ(md.Priority, 6) << "the model's DEFPRTY";
  s->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Backends, Backout, ::testing::ValuesIn(all_backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace mqitest
