// The first messages of one queue, for the monitor's page of that queue: browsed, never taken,
// over a connection of its own kept between pages (made again after a failure). Each message is
// read no further than kShownBytes, so a deep queue of large messages costs a page little.
#pragma once

#include "mqi/core/backend.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxlink::monitor {

struct ShownMessage {
  std::string msgid;        // 48 hexadecimal digits
  std::string put;          // PutDate and PutTime as "YYYY-MM-DD HH:MM:SS" (UTC, as the descriptor holds it)
  MQLONG priority = 0, persistence = 0, backout_count = 0;
  std::int64_t length = 0;  // the whole message
  std::string origin;       // the dead-letter header of a message the queue manager moved, described; ""
  std::string header;       // the application header, described; "" without one
  std::string body;         // the record decoded, or the body's first bytes as terminal text
  bool cut = false;         // the body shown is the start of a longer one
};

class QueueBrowser {
 public:
  static constexpr std::size_t kShownBytes = 2048;

  explicit QueueBrowser(std::string qmgr) : qmgr_(std::move(qmgr)) {}
  ~QueueBrowser();
  QueueBrowser(const QueueBrowser&) = delete;
  QueueBrowser& operator=(const QueueBrowser&) = delete;

  // Up to `count` messages from the front of `queue`, in the order a get takes them; false with
  // `error` set when the queue cannot be browsed (what was read before the failure is kept).
  bool first(const std::string& queue, std::size_t count, std::vector<ShownMessage>& out, std::string& error);

 private:
  const std::string qmgr_;
  std::unique_ptr<mqi::Session> session_;
};

}  // namespace vxlink::monitor
