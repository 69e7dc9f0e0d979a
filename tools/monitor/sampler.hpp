// What the monitor knows of one queue manager: the latest state of its queues, their depths over
// time, and the latest records of the alert queue. A thread samples the queue manager every
// interval over one connection of its own (made again after a failure); readers take copies.
// The alert queue is only browsed: the monitor never removes a message.
#pragma once

#include "core/backend.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxlink::monitor {

struct Sample {
  std::int64_t at_ms = 0;
  std::map<std::string, MQLONG> depths;
};

struct Snapshot {
  std::string qmgr;
  std::int64_t at_ms = 0;            // when it was taken (0: not yet)
  std::string error;                 // why the last sample failed ("" when it did not)
  mqi::QmgrState state;
  std::vector<mqi::QueueStatus> queues;
  std::vector<std::string> alerts;       // the latest alert records, newest last, one JSON object each
  std::vector<std::string> statistics;   // the latest statistics records, likewise
  std::int64_t unreadable = 0;       // messages on the alert queue that are no monitor record
  std::deque<Sample> history;
};

inline constexpr std::size_t kRecordsKept = 20;  // alert and statistics records kept of each

// The alert queue as the monitor reads it: the latest records of each kind and the count of
// messages that are no record.
class AlertReader {
 public:
  explicit AlertReader(std::string queue) : queue_(std::move(queue)) {}

  // Reads the alert queue over `session` into next.alerts, next.statistics and next.unreadable;
  // `status` is the queue's entry in the same sample's inquiry (nullptr: it was not listed). A
  // failure is described in next.error, with what was read before it kept.
  void read(mqi::Session& session, const mqi::QueueStatus* status, Snapshot& next);
  // The session it read over is gone.
  void forget() {}
  // Messages browsed by the last read: the work of a sample on the alert queue.
  std::int64_t browsed() const { return browsed_; }
  const std::string& queue() const { return queue_; }

 private:
  const std::string queue_;
  std::int64_t browsed_ = 0;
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
