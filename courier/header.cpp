// Message attributes and the application header: setters of the next put, getters of the last get.
#include "courier/header.hpp"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/conn_record.hpp"

namespace vxlink::courier {

bool store_header_text(std::span<char> field, std::string_view text) noexcept {
  if (text.size() > field.size()) return false;
  std::memcpy(field.data(), text.data(), text.size());
  if (text.size() < field.size()) field[text.size()] = '\0';
  return true;
}

void reset_out_header(std::string_view format, std::string_view formatVersion) noexcept {
  vxHeader& h = tpConn.next.outHeader;
  store_header_text(h.vxVersion, "02.00");
  store_header_text(h.vxInterface, "API02.00");
  store_header_text(h.vxInterVers, "02.00");
  store_header_text(h.vxMsgFormat, format);
  store_header_text(h.vxMsgFrmtVersion, formatVersion);
  store_header_text(h.vxInterMsgKey, "00000");
}

void clear_in_header() noexcept {
  vxHeader& h = tpConn.last.inHeader;
  for (std::span<char> field : {std::span<char>(h.vxVersion), std::span<char>(h.vxInterface),
                                std::span<char>(h.vxInterVers), std::span<char>(h.vxMsgFormat),
                                std::span<char>(h.vxMsgFrmtVersion), std::span<char>(h.vxInterMsgKey)})
    field[0] = '\0';
}

std::optional<std::int32_t> confirmation_type() noexcept {
  const std::int32_t vendor = tpConn.settings.vendor;
  if (vendor != kVendorMqs && vendor != kVendorBmq) return std::nullopt;
  return tpConn.last.confirmation;
}

namespace {

std::int32_t set_field(const char* tag, std::span<char> field, const char* text) {
  if (text == nullptr) return bad_argument(tag, "NULL text");
  return store_header_text(field, bounded_view(text, field.size() + 1)) ? tpSUCCESS : tpBADPARAM;
}

// Stores value in member when it lies in low..high; otherwise logs the refusal and returns refused.
std::int32_t set_in_range(std::int32_t& member, std::int32_t value, std::int32_t low, std::int32_t high,
                          std::int32_t refused, const char* tag, const char* refusal) {
  if (value < low || value > high) {
    log_info(tag, kError, 0, refusal);
    return refused;
  }
  member = value;
  return tpSUCCESS;
}

// Writes a received header field, terminated, into the caller's buffer of its width plus one.
std::int32_t get_field(const char* tag, std::span<const char> field, char* out) {
  if (out == nullptr) return bad_argument(tag, "NULL buffer");
  copy_bounded(std::span<char>(out, field.size() + 1), field_view(field));
  return tpSUCCESS;
}

// The traces that the size setters print on standard output besides the log; TPQUIET=1 keeps
// them in the log only.
void trace(const char* tag, const std::string& text) {
  write_log(tag, kInfo, 1, text);
  const char* quiet = std::getenv("TPQUIET");
  if (quiet == nullptr || std::strcmp(quiet, "1") != 0) std::printf("%s\n", text.c_str());
}

// Resizes a message buffer keeping its contents; false when memory ran out (buffer unchanged).
bool resize(std::vector<char>& buffer, std::size_t size) noexcept {
  try {
    buffer.resize(size);
    buffer.shrink_to_fit();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::int32_t set_max_msg_size(std::int32_t size) {
  trace("tpSetMaxMsgSize",
        text_f("Setting msg size iMaxMsgSize = %ld, tpConn.maxMsgSize=%ld", long{size}, long{tpConn.maxMsgSize}));
  if (size > TP_MAX_MSG_SIZE || size <= 0) return tpBADPARAM;
  std::int32_t status = tpSUCCESS;
  tpConn.maxMsgSize = size;
  trace("tpSetMaxMsgSize", "Before realloc in tpSetMaxMsgSize");
  const bool sendResized = resize(tpConn.msgSendBuffer, static_cast<std::size_t>(size));
  trace("tpSetMaxMsgSize", "After realloc in tpSetMaxMsgSize");
  if (!sendResized) {
    log_info("tpSetMaxMsgSize", kError, 0, "Failed to recreate msgSendBuffer");
    status = tpFAILURE;
  }
  if (tpConn.settings.vendor == kVendorMqs && !resize(tpConn.msgRecBuffer, static_cast<std::size_t>(size))) {
    log_info("tpSetMaxMsgSize", kError, 0, "Failed to recreate msgRecBuffer");
    status = tpFAILURE;
  }
  // A buffer that could not grow keeps its old size: the maximum never promises more than it holds.
  if (status != tpSUCCESS) {
    std::size_t held = tpConn.msgSendBuffer.size();
    if (tpConn.settings.vendor == kVendorMqs) held = std::min(held, tpConn.msgRecBuffer.size());
    tpConn.maxMsgSize = static_cast<std::int32_t>(std::min(held, static_cast<std::size_t>(size)));
  }
  assert(buffers_hold_max_size());
  return status;
}

}  // namespace
}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpSetvxHeader(const vxHeader* header) {
  if (header == nullptr) return bad_argument("tpSetvxHeader", "NULL header");
  std::memcpy(&tpConn.next.outHeader, header, sizeof tpConn.next.outHeader);
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpSetHdrInterface(const char* text) {
  return set_field("tpSetHdrInterface", tpConn.next.outHeader.vxInterface, text);
}
extern "C" COURIER_API int32_t tpSetHdrInterVers(const char* text) {
  return set_field("tpSetHdrInterVers", tpConn.next.outHeader.vxInterVers, text);
}
extern "C" COURIER_API int32_t tpSetHdrMsgFormat(const char* text) {
  return set_field("tpSetHdrMsgFormat", tpConn.next.outHeader.vxMsgFormat, text);
}
extern "C" COURIER_API int32_t tpSetHdrMsgFrmtVersion(const char* text) {
  return set_field("tpSetHdrMsgFrmtVersion", tpConn.next.outHeader.vxMsgFrmtVersion, text);
}
extern "C" COURIER_API int32_t tpSetInterMsgKey(const char* text) {
  return set_field("tpSetInterMsgKey", tpConn.next.outHeader.vxInterMsgKey, text);
}

extern "C" COURIER_API int32_t tpSetPriority(int32_t priority) {
  return set_in_range(tpConn.next.priority, priority, 0, 1, tpBADPARAM, "tpSetPriority",
                      "Failed to set priority, bad parameter value");
}

extern "C" COURIER_API int32_t tpSetDelivery(int32_t delivery) {
  return set_in_range(tpConn.next.delivery, delivery, 0, 1, tpBADPARAM, "tpSetDelivery",
                      "Failed to set delivery mode,bad parameter value");
}

extern "C" COURIER_API int32_t tpSetMsgType(int32_t msgType) {
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(msgType & 0xFFFF));
  if (low <= 0) return tpBADPARAM;
  tpConn.next.msgType = low;
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpSetMsgSize(int32_t size) {
  return guarded("tpSetMsgSize", [&] {
    trace("tpSetMsgSize",
          text_f("Setting msg size iMsgSize = %ld, tpConn.maxMsgSize=%ld", long{size}, long{tpConn.maxMsgSize}));
    if (size < 1 || size > tpConn.maxMsgSize) {
      write_log("tpSetMsgSize", kError, 0, "Failed to set msg size, invalid param");
      return tpFAILURE;
    }
    tpConn.next.msgSize = size;
    return tpSUCCESS;
  });
}

extern "C" COURIER_API int32_t tpSetMaxMsgSize(int32_t size) {
  return guarded("tpSetMaxMsgSize", [&] { return set_max_msg_size(size); });
}

extern "C" COURIER_API int32_t tpSetPutTimeOut(int32_t timeOut) {
  return set_in_range(tpConn.next.putTimeOut, timeOut, 1, 3000, tpFAILURE, "tpSetPutTimeOut",
                      "Failed to set put time out, invalid param");
}

extern "C" COURIER_API int32_t tpSetGetTimeOut(int32_t timeOut) {
  return set_in_range(tpConn.next.getTimeOut, timeOut, 1, 3000, tpFAILURE, "tpSetGetTimeOut",
                      "Failed to set get time out, invalid param");
}

extern "C" COURIER_API int32_t tpGetPriority(int32_t* priority, int32_t, int32_t, int32_t) {
  if (priority == nullptr) return bad_argument("tpGetPriority", "NULL pointer");
  if (tpConn.settings.vendor != kVendorMqs) return tpSUCCESS;
  *priority = tpConn.last.receivedPriority == 0 ? 0 : 1;
  log_info("tpGetPriority", kInfo, 1, *priority == 0 ? "Returning standard priority" : "Returning urgent priority");
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpGetDelivery(int32_t* delivery, int32_t, int32_t, int32_t) {
  if (delivery == nullptr) return bad_argument("tpGetDelivery", "NULL pointer");
  if (tpConn.settings.vendor != kVendorMqs) return tpSUCCESS;
  if (tpConn.last.receivedPersistence != 0 && tpConn.last.receivedPersistence != 1) {
    log_info("tpGetDelivery", kError, 0, "Failed to get delivery mode,bad mode value");
    return tpFAILURE;
  }
  *delivery = tpConn.last.receivedPersistence == 0 ? 1 : 0;
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpGetMsgType(int16_t* msgType, int32_t, int32_t, int32_t) {
  if (msgType == nullptr) return bad_argument("tpGetMsgType", "NULL pointer");
  if (tpConn.settings.vendor == kVendorMqs) *msgType = static_cast<int16_t>(tpConn.last.receivedMsgType);
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpGetMsgSize(int32_t* size, int32_t, int32_t, int32_t) {
  if (size == nullptr) return bad_argument("tpGetMsgSize", "NULL pointer");
  if (tpConn.settings.vendor != kVendorMqs && tpConn.settings.vendor != kVendorBmq) return tpSUCCESS;
  std::int32_t status = tpSUCCESS;
  *size = tpConn.last.receivedLength;
  if (*size > tpConn.maxMsgSize) {
    log_f("tpGetMsgSize", kError, 0, "\nMessage Size invalid. Value is %d\n", *size);
    status = tpMSGTOOLARGE;
  }
  if (*size <= 0) {
    log_info("tpGetMsgSize", kError, 0, "Failed to get msg size, Zero size");
    status = tpFAILURE;
  }
  return status;
}

extern "C" COURIER_API int32_t tpGetConfType(int32_t* confType, int32_t, int32_t, int32_t) {
  if (confType == nullptr) return bad_argument("tpGetConfType", "NULL pointer");
  if (const auto type = confirmation_type()) *confType = *type;
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpGetPossDup(int32_t* possDup, int32_t, int32_t, int32_t) {
  if (possDup == nullptr) return bad_argument("tpGetPossDup", "NULL pointer");
  if (tpConn.settings.vendor == kVendorMqs) *possDup = 0;
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpGetMsgSeq(int32_t*, int32_t, int32_t, int32_t) { return tpSUCCESS; }

extern "C" COURIER_API int32_t tpGetHdrInterface(char* text, int32_t, int32_t, int32_t) {
  return get_field("tpGetHdrInterface", tpConn.last.inHeader.vxInterface, text);
}
extern "C" COURIER_API int32_t tpGetHdrInterVers(char* text, int32_t, int32_t, int32_t) {
  return get_field("tpGetHdrInterVers", tpConn.last.inHeader.vxInterVers, text);
}
extern "C" COURIER_API int32_t tpGetHdrMsgFormat(char* text, int32_t, int32_t, int32_t) {
  return get_field("tpGetHdrMsgFormat", tpConn.last.inHeader.vxMsgFormat, text);
}
extern "C" COURIER_API int32_t tpGetHdrMsgFrmtVersion(char* text) {
  return get_field("tpGetHdrMsgFrmtVersion", tpConn.last.inHeader.vxMsgFrmtVersion, text);
}
