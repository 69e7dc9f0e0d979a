// What the monitor knows of one queue manager: the latest state of its queues, their depths over
// time, and the latest records of the alert queue. A thread samples the queue manager every
// interval over one connection of its own (made again after a failure); readers take copies.
// The alert queue is only browsed: the monitor never removes a message.
#pragma once

#include "tools/mqadmin/decode.hpp"

#include "mqi/core/backend.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vxlink::monitor {

struct Sample {
  std::int64_t at_ms = 0;
  std::map<std::string, MQLONG> depths;
  // Messages put and got since each queue was defined, where the backend counts them.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> traffic;
};

struct Snapshot {
  std::string qmgr;
  std::int64_t at_ms = 0;            // when it was taken (0: not yet)
  std::string error;                 // why the last sample failed ("" when it did not)
  mqi::QmgrState state;
  std::vector<mqi::QueueStatus> queues;
  bool connections_known = false;  // false: the backend cannot list them
  std::vector<mqi::ConnectionInfo> connections;
  std::vector<mqadmin::RecordFields> alerts;      // the latest alert records, newest last
  std::vector<mqadmin::RecordFields> statistics;  // the latest statistics records, likewise
  std::int64_t unreadable = 0;       // messages on the alert queue that are no monitor record
  // When the records were read: the time of the last sample that reached the queue manager (a
  // failed sample keeps those it had).
  std::int64_t records_at_ms = 0;
  std::deque<Sample> history;
};

inline constexpr std::size_t kRecordsKept = 20;  // alert and statistics records kept of each

// The alert queue as the monitor reads it: the latest records of each kind and the count of
// messages that are no record. It keeps the queue open between samples and browses on from where
// the last read stopped, so a sample reads only what arrived since: what it shows is what a
// browse of the whole queue would show, as long as records are only added behind the others. It
// reads the whole queue again when that no longer holds: a message was taken from the queue (its
// count of gets moved or, where the backend does not count them, its depth fell below what was
// read), or fewer were read than the queue holds (one arrived ahead of the cursor, at a higher
// priority, or came back from a backout).
class AlertReader {
 public:
  explicit AlertReader(std::string queue) : queue_(std::move(queue)) {}

  // Reads what arrived on the alert queue over `session` and puts the latest records into
  // next.alerts, next.statistics and next.unreadable; `status` is the queue's entry in the same
  // sample's inquiry (nullptr: it was not listed). A failure is described in next.error, with what
  // was read before it kept, and the next read starts from the front.
  void read(mqi::Session& session, const mqi::QueueStatus* status, Snapshot& next);
  // The session it read over is gone, and the queue's handle with it.
  void forget() { handle_.reset(); }
  // Messages browsed by the last read: the work of a sample on the alert queue.
  std::int64_t browsed() const { return browsed_; }
  const std::string& queue() const { return queue_; }

 private:
  void start_over();
  MQLONG read_on(mqi::Session& session);
  void keep(std::span<const std::byte> message);
  bool taken_since(const mqi::QueueStatus& status) const;

  const std::string queue_;
  std::optional<std::int64_t> handle_;  // open between reads; its browse cursor is where the last stopped
  bool at_front_ = true;                // the next browse starts from the front
  std::deque<mqadmin::RecordFields> alerts_, statistics_;
  std::int64_t unreadable_ = 0;
  std::int64_t counted_ = 0;     // messages read since the read started from the front
  std::int64_t gets_seen_ = -1;  // the queue's committed gets at the last read, where counted
  std::int64_t browsed_ = 0;
  std::vector<std::byte> buffer_ = std::vector<std::byte>(64 * 1024);
};

// Takes one sample at a time over one connection kept between samples (made again after a
// failure). Not thread-safe: one thread takes the samples.
class QmgrProbe {
 public:
  QmgrProbe(std::string qmgr, std::string alert_queue);
  ~QmgrProbe();
  QmgrProbe(const QmgrProbe&) = delete;
  QmgrProbe& operator=(const QmgrProbe&) = delete;

  // The queue manager's state, its queues and the alert queue's records now; the history is
  // left empty.
  Snapshot take();
  const AlertReader& alerts() const { return alerts_; }

 private:
  void drop_session();
  Snapshot explained(Snapshot next, MQLONG reason) const;

  const std::string qmgr_;
  const bool reads_alerts_;
  std::unique_ptr<mqi::Session> session_;
  AlertReader alerts_;
};

class Sampler {
 public:
  static constexpr std::size_t kHistory = 720;  // samples kept for the plot

  Sampler(std::string qmgr, std::string alert_queue, int interval_ms);
  ~Sampler();
  Snapshot snapshot() const;

 private:
  void run();
  void sample();

  const int interval_ms_;
  QmgrProbe probe_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  Snapshot latest_;
  std::thread thread_;
};

}  // namespace vxlink::monitor
