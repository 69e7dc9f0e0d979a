// The monitor's reading of the alert queue over samples: each record is read once, a sample
// browses only what arrived since the last, and whatever happens to the queue between samples a
// sample shows what a read of the whole queue would show.
#include "tools/monitor/sampler.hpp"

#include "mqi/core/registry.hpp"
#include "tests/support/monitor_record.hpp"
#include "tests/support/queue_manager.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vxlink::monitor {
namespace {

using vxlink::testing::alert_message;
using vxlink::testing::statistics_message;

// A queue manager with an alert queue, and a connection of its own that puts on it and takes.
class AlertQueue : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(vxlink::testing::make_queue_manager(dir_.store(), "QMSAMP", "DEFINE QLOCAL(ALERTS)\n"));
    ASSERT_EQ(connect(writer_), MQRC_NONE);
    ASSERT_EQ(writer_->open("ALERTS", "", MQOO_INPUT_SHARED, true, false, queue_), MQRC_NONE);
  }
  void TearDown() override {
    if (writer_) writer_->disconnect();
  }
  static MQLONG connect(std::unique_ptr<mqi::Session>& session) {
    return mqi::default_backend().connect("QMSAMP", session);
  }
  // Puts `message`; returns its descriptor, with the message id it was given.
  MQMD put(const std::string& message, MQLONG priority = 0) {
    MQMD md = {MQMD_DEFAULT};
    md.Priority = priority;
    EXPECT_EQ(writer_->put(queue_.id, md, false, true, std::as_bytes(std::span(message))), MQRC_NONE);
    return md;
  }
  void put_alerts(int from, int to) {
    for (int i = from; i <= to; ++i) put(alert_message("alert " + std::to_string(i)));
  }
  // Takes the next message (or the one `wanted` names), outside syncpoint, or under it to be held
  // until commit or backout.
  static void take(mqi::Session& session, std::int64_t queue, bool hold = false, const MQMD* wanted = nullptr) {
    MQMD md = {MQMD_DEFAULT};
    if (wanted) std::memcpy(md.MsgId, wanted->MsgId, sizeof md.MsgId);
    mqi::GetRequest req;
    req.syncpoint = hold;
    std::vector<std::byte> buffer(4096);
    MQLONG length = 0;
    ASSERT_EQ(session.get(queue, md, req, buffer, length), MQRC_NONE);
  }
  void take_oldest() { take(*writer_, queue_.id); }

 private:
  vxlink::testing::ScratchDir dir_{"sampler"};
  vxlink::testing::ScopedEnv store_{"MQI_STORE_DIR", dir_.store().c_str()};
  vxlink::testing::ScopedEnv server_{"MQI_SERVER", ""};
  std::unique_ptr<mqi::Session> writer_;
  mqi::OpenedQueue queue_;
};

// The texts of the alerts a sample shows, oldest first.
std::vector<std::string> alert_texts(const Snapshot& s) {
  std::vector<std::string> texts;
  for (const auto& record : s.alerts) texts.push_back(vxlink::mqadmin::record_value(record, "TEXT"));
  return texts;
}

std::vector<std::string> alerts_numbered(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i <= to; ++i) texts.push_back("alert " + std::to_string(i));
  return texts;
}

TEST_F(AlertQueue, EachRecordIsReadOnceAndASampleBrowsesOnlyWhatArrived) {
  put_alerts(1, 3);
  put(statistics_message(21, "FXRAT"));
  put("not a record");
  QmgrProbe probe("QMSAMP", "ALERTS");
  Snapshot s = probe.take();
  ASSERT_EQ(s.error, "");
  EXPECT_EQ(alert_texts(s), alerts_numbered(1, 3));
  ASSERT_EQ(s.statistics.size(), 1u);
  EXPECT_EQ(vxlink::mqadmin::record_value(s.statistics[0], "SNDSTAT"), "21");
  EXPECT_EQ(s.unreadable, 1);
  EXPECT_EQ(probe.alerts().browsed(), 5);

  s = probe.take();  // nothing new: the same records, nothing browsed
  EXPECT_EQ(alert_texts(s), alerts_numbered(1, 3));
  EXPECT_EQ(s.statistics.size(), 1u);
  EXPECT_EQ(s.unreadable, 1);
  EXPECT_EQ(probe.alerts().browsed(), 0);

  put_alerts(4, 28);  // more than are kept: the newest 20, the statistics record still there
  s = probe.take();
  EXPECT_EQ(alert_texts(s), alerts_numbered(9, 28));
  EXPECT_EQ(s.statistics.size(), 1u);
  EXPECT_EQ(s.unreadable, 1);
  EXPECT_EQ(probe.alerts().browsed(), 25);
}

// Something happens to the queue between two samples; the second shows what a fresh read shows.
struct Change {
  const char* what;
  std::function<void(AlertQueue&, QmgrProbe&)> happen;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

class AlertQueueChange : public AlertQueue, public ::testing::WithParamInterface<Change> {};

TEST_P(AlertQueueChange, ASampleShowsWhatAWholeReadShows) {
  put_alerts(1, 4);
  put("not a record");
  QmgrProbe kept("QMSAMP", "ALERTS");
  ASSERT_EQ(kept.take().error, "");
  GetParam().happen(*this, kept);
  const Snapshot seen = kept.take();
  QmgrProbe fresh("QMSAMP", "ALERTS");
  const Snapshot whole = fresh.take();
  ASSERT_EQ(seen.error, "");
  EXPECT_EQ(alert_texts(seen), alert_texts(whole));
  EXPECT_EQ(seen.statistics, whole.statistics);
  EXPECT_EQ(seen.unreadable, whole.unreadable);
}

const Change kChanges[] = {
    Change{"OldestTaken", [](AlertQueue& t, QmgrProbe&) { t.take_oldest(); }},
    // As many taken as arrive: the depth alone does not tell.
    Change{"OneTakenOneAdded",
           [](AlertQueue& t, QmgrProbe&) {
             t.take_oldest();
             t.put_alerts(5, 5);
           }},
    // Browsing is in priority order: this one lands ahead of the cursor.
    Change{"HigherPriorityAdded",
           [](AlertQueue& t, QmgrProbe&) { t.put(alert_message("urgent"), 5); }},
    // Held by a unit of work while a sample read past it to a later one, then backed out.
    Change{"HeldThenBackedOut",
           [](AlertQueue& t, QmgrProbe& kept) {
             std::unique_ptr<mqi::Session> holder;
             mqi::OpenedQueue q;
             ASSERT_EQ(t.connect(holder), MQRC_NONE);
             ASSERT_EQ(holder->open("ALERTS", "", MQOO_INPUT_SHARED, false, false, q), MQRC_NONE);
             const MQMD held = t.put(alert_message("held"));
             t.put_alerts(5, 5);
             t.take(*holder, q.id, true, &held);
             ASSERT_EQ(kept.take().error, "");
             ASSERT_EQ(holder->backout(), MQRC_NONE);
             holder->disconnect();
           }},
};

std::string change_name(const ::testing::TestParamInfo<Change>& change) { return change.param.what; }

INSTANTIATE_TEST_SUITE_P(Changes, AlertQueueChange, ::testing::ValuesIn(kChanges), change_name);

}  // namespace
}  // namespace vxlink::monitor
