// The feeds of the monitoring system: alert records for log lines, statistics records for the
// per-queue counts, and the queue-depth watch. Alerts and statistics go to the alert queue as
// "VXMON" records.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "courier/conn_record.hpp"
#include "courier/log.hpp"

namespace vxlink::courier {

// Sets a mark of the monitor (alert or statistics in progress) for as long as it lives, so that
// the lines and puts on the way do not start the same sender again; cleared on every way out.
class MarkWhile {
 public:
  explicit MarkWhile(std::int32_t& mark) noexcept : mark_(mark) { mark_ = 1; }
  ~MarkWhile() { mark_ = 0; }
  MarkWhile(const MarkWhile&) = delete;
  MarkWhile& operator=(const MarkWhile&) = delete;

 private:
  std::int32_t& mark_;
};

// One field of a monitor record, as handed to the record-mapping library.
struct MonitorField {
  const char* name;
  std::string value;
};

// Opens the alert queue unless it is open already. Returns tpSUCCESS or the status of the open,
// after writing the failure line of `word` ("Alert", "Stats") under `tag`.
std::int32_t open_monitor_queue(const char* tag, const char* word, OwnLines lines) noexcept;

// Sends a "VXMON" record on the alert queue: message type 100, priority 0, persistent or not, and
// the outgoing header with the record's own interface, versions and format. The caller's
// attributes, header and send buffer are not touched. `word` names the sender in the failure
// texts ("Alert", "Stats"); `lines` says whether the open and put may write lines that raise
// alerts. Opens the alert queue on first use. Returns the status of the open when it failed,
// tpFAILURE when the record could not be built (nothing is sent), else tpSUCCESS (a failed put is
// written to the log only).
std::int32_t send_monitor_record(const char* tag, const char* word, bool persistent, OwnLines lines,
                                 std::span<const MonitorField> fields) noexcept;

// "MMDDYYYY" and "HH:MM:SS" of a local time, as monitor records carry them.
std::string monitor_date(const std::tm& when);
std::string monitor_time(const std::tm& when);

// The alert sender behind tpLogInfo and tpSendAlert.
std::int32_t send_alert(std::string_view text, std::string_view tag, std::int32_t msgClass,
                        std::int32_t action) noexcept;

// One statistics record: the count, direction 0 sent or 1 received, the service and location.
std::int32_t send_statistics(std::int32_t count, std::int32_t direction, std::string_view service,
                             std::string_view location) noexcept;

// The statistics checks after a successful put or read on a slot: a report when the count passed
// the increment. Returns tpFAILURE when a failed report must fail the put or read (its count then
// stays), else tpSUCCESS. `withLines` writes the two progress lines of the read check.
std::int32_t check_sent_count(QueueSlot& slot) noexcept;
std::int32_t check_received_count(QueueSlot& slot, bool withLines) noexcept;

// At disconnection: reports what the counts still hold, then closes the alert queue.
void report_remaining_counts() noexcept;
void close_monitor_queue() noexcept;

// The depth of a slot's queue through the administration bags, or -1 when the inquiry failed.
std::int32_t queue_depth(std::int32_t slot) noexcept;
// The depth watch of reads: the poll after a successful read, the check after an empty get.
void depth_read_poll(std::int32_t slot) noexcept;
void depth_no_message_check(std::int32_t slot) noexcept;

}  // namespace vxlink::courier
