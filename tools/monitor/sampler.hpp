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

class Sampler {
 public:
  static constexpr std::size_t kHistory = 720;  // samples kept for the plot
  static constexpr std::size_t kRecords = 20;   // alert and statistics records kept of each

  Sampler(std::string qmgr, std::string alert_queue, int interval_ms);
  ~Sampler();
  Snapshot snapshot() const;

 private:
  void run();
  void sample();
  void read_alerts(Snapshot& next);

  const std::string qmgr_, alert_queue_;
  const int interval_ms_;
  std::unique_ptr<mqi::Session> session_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  Snapshot latest_;
  std::thread thread_;
};

}  // namespace vxlink::monitor
