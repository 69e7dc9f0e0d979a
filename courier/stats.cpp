// Statistics records: the per-queue counts of sent and read messages, reported to the alert queue
// each time a count passes the increment and once more at disconnection.
#include <string>

#include "common/bounded.hpp"
#include "courier.h"
#include "courier/log.hpp"
#include "courier/monitor.hpp"
#include "courier/queues.hpp"

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpSendStat";
constexpr std::int32_t kSent = 0;
constexpr std::int32_t kReceived = 1;

// Counts of the alert queue are zeroed without a report: reports are themselves put there, and
// counting them would lead to reports about reports.
bool is_alert_queue(const QueueSlot& slot) {
  return field_view(slot.name) == field_view(tpConn.settings.alertQueueName);
}

// The report of one count; resets it unless a failed report must fail the put or read.
std::int32_t report_count(std::int32_t& count, std::int32_t direction, std::string_view service) {
  const std::int32_t status = send_statistics(count, direction, service, field_view(tpConn.settings.location));
  // With returnStatsStatus set, a failed report leaves the count standing, so the next message on
  // that queue tries again, and the failure reaches the caller of the put or read. Otherwise the
  // count restarts at 0 even after a failed report.
  if (tpConn.settings.returnStatsStatus != 0 && status != tpSUCCESS) return tpFAILURE;
  count = 0;
  return tpSUCCESS;
}

}  // namespace

std::int32_t send_statistics(std::int32_t count, std::int32_t direction, std::string_view service,
                             std::string_view location) noexcept {
  try {
    const std::tm when = local_now();
    // Putting the record leads back into check_sent_count through put_message; while this mark
    // stands, that inner check returns at once, so one report cannot start another.
    MarkWhile mark(tpConn.monitor.statsInProgress);
    if (tpConn.queueOpened == 0) return tpFAILURE;
    std::vector<MonitorField> fields{
        {"MSGTYP", "STM"},
        {"LOCATION", std::string(location)},
        {"DATE", monitor_date(when)},
        {"TIME", monitor_time(when)},
    };
    if (direction == kSent || direction == kReceived) {
      fields.push_back({direction == kSent ? "SNDSTAT" : "RCVSTAT", std::to_string(count)});
      fields.push_back({direction == kSent ? "SNDSERV" : "RCVSERV", std::string(service)});
    }
    return send_monitor_record(kTag, "Stats", tpConn.settings.guaranteedStats != 0, OwnLines::logged, fields);
  } catch (...) {
    return tpFAILURE;
  }
}

// Runs after put_and_commit has raised slot.sent. The count must exceed the increment, not just
// reach it: with statsIncrement 100, the put that makes it 101 reports 101 and the count restarts
// at 0.
std::int32_t check_sent_count(QueueSlot& slot) noexcept {
  if (tpConn.settings.sendStats == 0 || tpConn.monitor.statsInProgress != 0 ||
      slot.sent <= tpConn.settings.statsIncrement)
    return tpSUCCESS;
  if (is_alert_queue(slot)) {
    slot.sent = 0;
    return tpSUCCESS;
  }
  return report_count(slot.sent, kSent, field_view(tpConn.next.outHeader.vxInterface));
}

std::int32_t check_received_count(QueueSlot& slot, bool withLines) noexcept {
  if (tpConn.settings.receiveStats == 0) return tpSUCCESS;
  if (withLines) log_info("tpReceiveMsg", kInfo, 1, "Receive stats is true");
  if (slot.received <= tpConn.settings.statsIncrement) return tpSUCCESS;
  if (withLines) log_info("tpReceiveMsg", kInfo, 1, "stat read is greater than increment");
  if (is_alert_queue(slot)) {
    slot.received = 0;
    return tpSUCCESS;
  }
  return report_count(slot.received, kReceived, field_view(tpConn.last.inHeader.vxInterface));
}

// Reports what is left above 0, whatever the increment, and ignores the outcome of each report.
// The queues must still be open, since send_statistics fails once queueOpened is 0.
void report_remaining_counts() noexcept {
  if (tpConn.settings.vendor != kVendorMqs || (tpConn.settings.sendStats == 0 && tpConn.settings.receiveStats == 0))
    return;
  for (int index = 1; index < kQueueSlots; ++index) {
    QueueSlot& slot = tpConn.InfoMQS.queues[index];
    if (is_alert_queue(slot)) {
      slot.sent = 0;
      slot.received = 0;
      continue;
    }
    // No current message supplies an interface name here, so the one kept in the slot is used
    // instead of a header's.
    const std::string_view service = field_view(slot.statsInterface);
    const std::string_view location = field_view(tpConn.settings.location);
    if (slot.sent != 0 && tpConn.settings.sendStats != 0) send_statistics(slot.sent, kSent, service, location);
    if (slot.received != 0 && tpConn.settings.receiveStats != 0)
      send_statistics(slot.received, kReceived, service, location);
  }
}

void close_monitor_queue() noexcept {
  if (tpConn.settings.alerts[0] == 'Y' && tpConn.monitor.monitorQueueSlot != 0)
    close_queue(tpConn.monitor.monitorQueueSlot);
}

}  // namespace vxlink::courier
