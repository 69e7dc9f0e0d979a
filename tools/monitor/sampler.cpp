/*
 * Samples a queue manager on a thread of its own and hands out copies of the latest result.
 * Sampler's loop calls QmgrProbe::take(), which asks for the state, connects if needed, lists the
 * queues and connections, and lets AlertReader browse on through the alert queue. The new snapshot
 * is built without the lock; only joining it with the old history and storing it happen under the
 * mutex that snapshot() also takes. The session and the browse handle outlive a sample, and the
 * handle must be forgotten whenever its session goes.
 */
#include "tools/monitor/sampler.hpp"

#include "tools/mqadmin/decode.hpp"
#include "tools/mqadmin/reach.hpp"

#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vxlink::monitor {
namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string describe(std::string_view what, MQLONG reason) {
  return std::string(what) + ": MQRC " + std::to_string(reason) + " (" + std::string(mqi::reason_text(reason)) + ")";
}

}  // namespace

void AlertReader::read(mqi::Session& session, const mqi::QueueStatus* status, Snapshot& next) {
  browsed_ = 0;
  if (!handle_) {
    mqi::OpenedQueue q;
    if (MQLONG rc = session.open(queue_, "", 0, false, true, q)) {
      next.error = describe("browse " + queue_, rc);
      return;
    }
    handle_ = q.id;
    // A new handle browses from the front, so records kept from an earlier one would be counted
    // twice.
    start_over();
  } else if (status && taken_since(*status)) {
    start_over();
  }
  // Saved before read_on() clears the flag. A read that began at the front and still falls short
  // is not repeated in this sample.
  const bool from_front = at_front_;
  MQLONG rc = read_on(session);
  // Uncommitted messages are left out of the comparison: with depth 12, 2 uncommitted and 9
  // counted, 9 is below 10 and the queue is read again from the front.
  if (rc == MQRC_NONE && !from_front && status && counted_ < status->current_depth - status->uncommitted) {
    start_over();
    rc = read_on(session);
  }
  if (rc != MQRC_NONE) {
    next.error = describe("browse " + queue_, rc);
    session.close(*handle_);
    handle_.reset();
  }
  // This count was taken before the browse, so a get made in between shows as a difference at the
  // next sample and causes a full read.
  if (status && status->traffic_known) gets_seen_ = status->gets;
  // Copied, not moved: the reader goes on adding to its own lists at the next sample.
  next.alerts.assign(alerts_.begin(), alerts_.end());
  next.statistics.assign(statistics_.begin(), statistics_.end());
  next.unreadable = unreadable_;
}

// Any difference in the gets counts, a lower number too. Without that count, a depth of 5 after 8
// messages read shows that some were taken.
bool AlertReader::taken_since(const mqi::QueueStatus& status) const {
  return status.traffic_known ? status.gets != gets_seen_ : status.current_depth < counted_;
}

// Leaves browsed_ alone, so that it covers both passes when one read starts over midway.
void AlertReader::start_over() {
  at_front_ = true;
  alerts_.clear();
  statistics_.clear();
  unreadable_ = 0;
  counted_ = 0;
}

// Browses from the cursor to the end of the queue, keeping what it reads.
MQLONG AlertReader::read_on(mqi::Session& session) {
  for (;;) {
    // Made anew for each call, so nothing an earlier get wrote into it carries over.
    MQMD md = {MQMD_DEFAULT};
    mqi::GetRequest req;
    req.browse_first = at_front_;
    req.browse_next = !at_front_;
    MQLONG length = 0;
    MQLONG rc = session.get(*handle_, md, req, buffer_, length);
    if (rc == MQRC_TRUNCATED_MSG_FAILED) {
      // Here `length` is the size the message needs: one of 100000 bytes grows the initial
      // 65536-byte buffer, which then stays that large.
      buffer_.resize(static_cast<std::size_t>(length));
      continue;  // the cursor stays: read the same message with room for it
    }
    // Reaching the end is the normal way out. On an empty queue at_front_ stays set, so the next
    // read asks for the first message again.
    if (rc == MQRC_NO_MSG_AVAILABLE) return MQRC_NONE;
    if (rc != MQRC_NONE) return rc;
    at_front_ = false;
    ++browsed_;
    ++counted_;
    // Only the first `length` bytes belong to this message; the rest may be left from a longer
    // one.
    keep(std::span(buffer_).first(static_cast<std::size_t>(length)));
  }
}

void AlertReader::keep(std::span<const std::byte> message) {
  std::string error;
  auto record =
      mqadmin::read_monitor_record(std::span(reinterpret_cast<const char*>(message.data()), message.size()), error);
  if (!record) {
    ++unreadable_;
    return;
  }
  auto& kept = mqadmin::is_statistics(*record) ? statistics_ : alerts_;
  kept.push_back(std::move(*record));
  if (kept.size() > kRecordsKept) kept.pop_front();
}

QmgrProbe::QmgrProbe(std::string qmgr, std::string alert_queue)
    : qmgr_(std::move(qmgr)), reads_alerts_(!alert_queue.empty()), alerts_(std::move(alert_queue)) {}

QmgrProbe::~QmgrProbe() { drop_session(); }

// The handle belongs to the session, so it is forgotten first; the next read then opens the queue
// again and starts over.
void QmgrProbe::drop_session() {
  if (!session_) return;
  alerts_.forget();
  session_->disconnect();
  session_.reset();
}

// A failed sample says where the queue manager is and, from its store, what to do.
Snapshot QmgrProbe::explained(Snapshot next, MQLONG reason) const {
  if (next.state.location.empty()) next.state.location = mqadmin::store_location(qmgr_);
  if (const auto why = mqadmin::why_unreachable(qmgr_, reason); !why.text.empty()) next.error += "; " + why.text;
  return next;
}

Snapshot QmgrProbe::take() {
  Snapshot next;
  next.qmgr = qmgr_;
  next.at_ms = now_ms();
  mqi::Backend* backend = mqi::configured_backend();
  MQLONG rc = backend ? backend->qmgr_state(qmgr_, next.state) : MQRC_Q_MGR_NOT_AVAILABLE;
  if (rc != MQRC_NONE) next.error = describe("state of " + qmgr_, rc);
  // The backend is not null here, because a missing one has already set a failing reason.
  if (rc == MQRC_NONE && !session_ && (rc = backend->connect(qmgr_, session_)) != MQRC_NONE)
    next.error = describe("connect " + qmgr_, rc);
  if (rc != MQRC_NONE) return explained(std::move(next), rc);
  rc = session_->inquire("*", MQQT_LOCAL, next.queues);
  // An unknown name for "*" is taken as no local queues, not as a failure, and the sample goes on
  // with an empty list.
  if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) {
    next.error = describe("inquire", rc);
    drop_session();  // made again at the next sample
    return explained(std::move(next), rc);
  }
  next.connections_known = session_->connections(next.connections) == MQRC_NONE;
  if (!next.connections_known) next.connections.clear();
  if (reads_alerts_) {
    const auto listed = std::find_if(next.queues.begin(), next.queues.end(),
                                     [&](const mqi::QueueStatus& q) { return q.def.name == alerts_.queue(); });
    // The pointer goes into next.queues, so that vector must not change during the read.
    alerts_.read(*session_, listed == next.queues.end() ? nullptr : &*listed, next);
  }
  return next;
}

Sampler::Sampler(std::string qmgr, std::string alert_queue, int interval_ms)
    : interval_ms_(interval_ms), probe_(qmgr, std::move(alert_queue)) {
  latest_.qmgr = std::move(qmgr);
  // Started last, when all members are built and latest_ has its name: run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

Sampler::~Sampler() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the thread cannot miss the wake-up between testing the flag and
    // going to sleep. The join then waits for a sample in progress.
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

Snapshot Sampler::snapshot() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void Sampler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Released because sample() locks the same mutex itself and would otherwise deadlock. The wait
    // starts after the sample: an interval of 2000 ms and a sample of 300 ms give a round of 2300
    // ms.
    lock.unlock();
    sample();
    lock.lock();
    stop_.wait_for(lock, std::chrono::milliseconds(interval_ms_), [this] { return stopping_; });
  }
}

void Sampler::sample() {
  Snapshot next = probe_.take();
  Sample s{next.at_ms, {}, {}};
  for (const auto& q : next.queues) {
    s.depths[q.def.name] = q.current_depth;
    if (q.traffic_known) s.traffic[q.def.name] = {q.puts, q.gets};
  }
  std::lock_guard lock(mutex_);
  // take() leaves the history empty, so the old one moves over before latest_ is replaced, under
  // the same lock.
  next.history = std::move(latest_.history);
  // A sample that reached nothing keeps the records last read: they are still on the queue.
  if (!next.error.empty() && next.queues.empty() && next.alerts.empty() && next.statistics.empty()) {
    next.alerts = std::move(latest_.alerts);
    next.statistics = std::move(latest_.statistics);
    next.unreadable = latest_.unreadable;
    next.records_at_ms = latest_.records_at_ms;
  } else {
    next.records_at_ms = next.at_ms;
  }
  // A failure that listed no queues adds no point to the history, while a failed alert browse
  // still adds its depths.
  if (next.error.empty() || !next.queues.empty()) next.history.push_back(std::move(s));
  while (next.history.size() > kHistory) next.history.pop_front();
  latest_ = std::move(next);
}

}  // namespace vxlink::monitor
