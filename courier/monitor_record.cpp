// What alert and statistics records share: the alert queue, opened on first use, and the put of
// a record with attributes and header of its own, so that the caller's next put stays as it was.
#include <array>

#include "common/bounded.hpp"
#include "courier.h"
#include "fieldmap.h"
#include "courier/header.hpp"
#include "courier/log.hpp"
#include "courier/monitor.hpp"
#include "courier/queues.hpp"
#include "courier/send.hpp"

namespace vxlink::courier {
namespace {

constexpr std::int32_t kRecordSize = 2000;
constexpr char kRecordName[] = "VXMON";
constexpr std::int32_t kMonitorQueueOpen = 0xFFFF;
constexpr MQLONG kRecordMsgType = 100;

// The failure line of an open or a put made for a monitor record.
void write_failure(const char* tag, const char* word, const char* call, std::int32_t status) {
  const char* name = nullptr;
  switch (status) {
    case tpRESOURCEFAIL: name = "tpRESOURCEFAIL"; break;
    case tpRESOURCEDOWN: name = "tpRESOURCEDOWN"; break;
    case tpBADPARAM: name = "tpBADPARAM"; break;
    default: break;
  }
  if (name)
    write_f(tag, kWarning, 1, "Monitor %s - %s returned from %s:[%s]", word, name, call,
            tpConn.settings.alertQueueName);
  else
    write_f(tag, kWarning, 1, "Monitor %s - %s failed with unknown status:[%d]", word, call, status);
}

}  // namespace

std::int32_t open_monitor_queue(const char* tag, const char* word, OwnLines lines) noexcept {
  Monitor& monitor = tpConn.monitor;
  if (monitor.monitorQueueOpen == kMonitorQueueOpen) return tpSUCCESS;
  const OpenRequest request{.action = TP_OPEN_BY_MODE, .name = field_view(tpConn.settings.alertQueueName),
                            .lines = lines};
  const std::int32_t status = open_queue(request, monitor.monitorQueueSlot);
  if (status != tpSUCCESS) {
    write_failure(tag, word, "tpOpenQ", status);
    return status;
  }
  monitor.monitorQueueOpen = kMonitorQueueOpen;
  return tpSUCCESS;
}

namespace {

// No handle links the library calls, so start, fields and end must run in this order for one
// record at a time. Each value is passed as a C string and ends at its first NUL.
std::string format_record(std::span<const MonitorField> fields) {
  char out[kRecordSize] = {};
  dmStartFormat(kRecordSize, kRecordName);
  for (const MonitorField& field : fields) dmPutNextField(field.name, field.value.c_str());
  dmEndFormat(out, kRecordName);
  return std::string(field_view(out));
}

}  // namespace

std::string monitor_date(const std::tm& when) {
  // tm_mon counts from 0 and tm_year from 1900: month 0, day 5, year 100 gives "01052000".
  return text_f("%2.2d%2.2d%4.4d", when.tm_mon + 1, when.tm_mday, when.tm_year + 1900);
}

std::string monitor_time(const std::tm& when) {
  return text_f("%2.2d:%2.2d:%2.2d", when.tm_hour, when.tm_min, when.tm_sec);
}

std::int32_t send_monitor_record(const char* tag, const char* word, bool persistent, OwnLines lines,
                                 std::span<const MonitorField> fields) noexcept {
  try {
    if (const std::int32_t opened = open_monitor_queue(tag, word, lines); opened != tpSUCCESS) return opened;
    // The caller's interface version and message key stay in the record's header.
    vxHeader header = tpConn.next.outHeader;
    store_header_text(header.vxMsgFormat, "XML");
    store_header_text(header.vxMsgFrmtVersion, "01.00");
    store_header_text(header.vxInterface, kRecordName);
    store_header_text(header.vxVersion, "02.00");
    const std::string record = format_record(fields);
    const PutRequest request{.slot = tpConn.monitor.monitorQueueSlot, .persistent = persistent, .urgent = false,
                             .msgType = kRecordMsgType, .header = header, .body = record.c_str(),
                             .bodySize = static_cast<std::int32_t>(record.size() + 1), .lines = lines};
    // Laid out apart from the send buffer, which keeps the caller's message.
    std::array<char, VX_HEADER_SIZE + kRecordSize> room;
    if (const std::int32_t sent = put_message(request, room); sent != tpSUCCESS)
      write_failure(tag, word, "tpSendMsg", sent);
    return tpSUCCESS;
  } catch (...) {
    write_f(tag, kWarning, 1, "Monitor %s - no memory for the record, record abandoned", word);
    return tpFAILURE;
  }
}

}  // namespace vxlink::courier
