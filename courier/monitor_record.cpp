// What alert and statistics records share: the alert queue, opened on first use, and the
// borrowing of the caller's message attributes while a record is sent.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "bounded.hpp"
#include "courier.h"
#include "fieldmap.h"
#include "header.hpp"
#include "log.hpp"
#include "monitor.hpp"

namespace vxlink::courier {
namespace {

constexpr std::int32_t kRecordSize = 2000;
constexpr char kRecordName[] = "VXMON";
constexpr std::int32_t kMonitorQueueOpen = 0xFFFF;

// The caller's state that a monitor record uses for itself, restored when the record is sent.
class BorrowedAttributes {
 public:
  // Throws std::bad_alloc when the copy of the send buffer cannot be made; nothing is changed then.
  BorrowedAttributes()
      : header_(tpConn.next.outHeader),
        maxMsgSize_(tpConn.maxMsgSize),
        buffer_(tpConn.msgSendBuffer.begin(),
                tpConn.msgSendBuffer.begin() +
                    std::min<std::size_t>(tpConn.msgSendBuffer.size(), static_cast<std::size_t>(tpConn.maxMsgSize))),
        priority_(tpConn.next.priority),
        delivery_(tpConn.next.delivery),
        putTimeOut_(tpConn.next.putTimeOut),
        msgType_(tpConn.next.msgType),
        msgSize_(tpConn.next.msgSize) {}
  ~BorrowedAttributes() {
    tpConn.next.outHeader = header_;
    tpConn.maxMsgSize = maxMsgSize_;
    std::copy(buffer_.begin(), buffer_.end(), tpConn.msgSendBuffer.begin());
    tpConn.next.priority = priority_;
    tpConn.next.delivery = delivery_;
    tpConn.next.putTimeOut = putTimeOut_;
    tpConn.next.msgType = msgType_;
    tpConn.next.msgSize = msgSize_;
  }
  BorrowedAttributes(const BorrowedAttributes&) = delete;
  BorrowedAttributes& operator=(const BorrowedAttributes&) = delete;

 private:
  vxHeader header_;
  std::int32_t maxMsgSize_;
  std::vector<char> buffer_;
  std::int32_t priority_, delivery_, putTimeOut_;
  std::int16_t msgType_;
  std::int32_t msgSize_;
};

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
    write_f(tag, kWarning, 1, "Monitor %s - %s returned from %s:[%s]", word, name, call, tpConn.settings.alertQueueName);
  else
    write_f(tag, kWarning, 1, "Monitor %s - %s failed with unknown status:[%d]", word, call, status);
}

}  // namespace

std::int32_t open_monitor_queue(const char* tag, const char* word) noexcept {
  if (tpConn.monitor.monitorQueueOpen == kMonitorQueueOpen) return tpSUCCESS;
  const std::int32_t status = tpOpenQ(TP_OPEN_BY_MODE, tpConn.settings.alertQueueName, &tpConn.monitor.monitorQueueSlot, 0, 0, 0);
  if (status != tpSUCCESS) {
    write_failure(tag, word, "tpOpenQ", status);
    return status;
  }
  tpConn.monitor.monitorQueueOpen = kMonitorQueueOpen;
  return tpSUCCESS;
}

namespace {

std::string format_record(std::span<const MonitorField> fields) {
  char out[kRecordSize] = {};
  dmStartFormat(kRecordSize, kRecordName);
  for (const MonitorField& field : fields) dmPutNextField(field.name, field.value.c_str());
  dmEndFormat(out, kRecordName);
  return std::string(field_view(out));
}

}  // namespace

std::string monitor_date(const std::tm& when) {
  return text_f("%2.2d%2.2d%4.4d", when.tm_mon + 1, when.tm_mday, when.tm_year + 1900);
}

std::string monitor_time(const std::tm& when) {
  return text_f("%2.2d:%2.2d:%2.2d", when.tm_hour, when.tm_min, when.tm_sec);
}

std::int32_t send_monitor_record(const char* tag, const char* word, std::int32_t delivery,
                                 std::span<const MonitorField> fields) noexcept {
  try {
    if (const std::int32_t opened = open_monitor_queue(tag, word); opened != tpSUCCESS) return opened;
    std::int32_t sent = tpSUCCESS;
    {
      BorrowedAttributes borrowed;
      tpConn.next.priority = 0;
      tpConn.next.delivery = delivery;
      tpConn.next.msgType = 100;
      store_header_text(tpConn.next.outHeader.vxMsgFormat, "XML");
      store_header_text(tpConn.next.outHeader.vxMsgFrmtVersion, "01.00");
      store_header_text(tpConn.next.outHeader.vxInterface, kRecordName);
      store_header_text(tpConn.next.outHeader.vxVersion, "02.00");
      const std::string record = format_record(fields);
      tpConn.next.msgSize = static_cast<std::int32_t>(record.size() + 1);
      sent = tpSendMsg(tpConn.monitor.monitorQueueSlot, record.c_str(), 0, 0, 0);
    }
    if (sent != tpSUCCESS) write_failure(tag, word, "tpSendMsg", sent);
    return tpSUCCESS;
  } catch (const std::bad_alloc&) {
    write_f(tag, kWarning, 1, "Monitor %s - no memory to save the caller's message, record abandoned", word);
    return tpFAILURE;
  }
}

}  // namespace vxlink::courier
