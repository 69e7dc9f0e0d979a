// The limit request/response transport: the header every limit message carries, the mapping of
// the transport's statuses to the interface's own, and the check that a received message comes
// from the limit interface.
#include "creditgate/operations/transport.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>

#include "common/bounded.hpp"
#include "courier.h"
#include "creditgate.h"
#include "creditgate/log.hpp"
#include "creditgate/operations/queue_names.hpp"
#include "creditgate/operations/state.hpp"

namespace vxlink::creditgate {
namespace {

constexpr std::int32_t kLimitMsgType = 100;
constexpr std::int32_t kRequestWait = 50;    // milliseconds a server waits for a request
constexpr std::int32_t kResponseWait = 300;  // milliseconds a client waits for a response
constexpr std::size_t kKeyMax = sizeof(LimState::interMsgKey) - 1;

// One step of the header: the setter, its failure text (followed by ":[value]") and the value
// that text shows.
struct HeaderStep {
  const char* text;
  bool shortTag;  // logged under the short tag ("apbsSndLimReq") rather than the operation's
  std::int32_t (*set)(std::int32_t bodyLength, std::int32_t& shown);
};

constexpr HeaderStep kHeaderSteps[] = {
    {"Failure to set message priority", false, [](std::int32_t, std::int32_t& shown) { shown = 0; return tpSetPriority(0); }},
    {"Failure to set message delivery", false, [](std::int32_t, std::int32_t& shown) { shown = 0; return tpSetDelivery(0); }},
    {"Failure to set message size", false,
     [](std::int32_t length, std::int32_t& shown) { shown = length; return tpSetMsgSize(length); }},
    // The remaining brackets show the setter's status.
    {"Failure setting interface name", false,
     [](std::int32_t, std::int32_t& shown) { return shown = tpSetHdrInterface("LIMIT"); }},
    {"Failure setting Header Message Format", true,
     [](std::int32_t, std::int32_t& shown) { return shown = tpSetHdrMsgFormat("XML"); }},
    {"Failure to set Header Interface version", true,
     [](std::int32_t, std::int32_t& shown) { return shown = tpSetHdrInterVers("01.00"); }},
    {"Failure to set Header Message Format Version", true,
     [](std::int32_t, std::int32_t& shown) { return shown = tpSetHdrMsgFrmtVersion("01.00"); }},
    {"Failure to set Message Type", true,
     [](std::int32_t, std::int32_t& shown) { shown = kLimitMsgType; return tpSetMsgType(kLimitMsgType); }},
    {"Failure to set Interface Message Key", true,
     [](std::int32_t, std::int32_t& shown) { return shown = tpSetInterMsgKey(limState.interMsgKey); }},
};

struct SendTags {
  const char* tag;       // the operation's tag
  const char* shortTag;  // the tag of its later header lines and of its failure lines
};
constexpr SendTags kRequestTags{"apbsSndLimitReq", "apbsSndLimReq"};
constexpr SendTags kResponseTags{"apbsSndLimitResp", "apbsSndLimResp"};

std::int32_t set_header(const SendTags& tags, std::int32_t bodyLength) {
  for (const HeaderStep& step : kHeaderSteps) {
    std::int32_t shown = 0;
    const std::int32_t status = step.set(bodyLength, shown);
    if (status == tpSUCCESS) continue;
    log_f(step.shortTag ? tags.shortTag : tags.tag, kError, 0, "%s:[%ld]", step.text, static_cast<long>(shown));
    return status;
  }
  return tpSUCCESS;
}

// The body's length as the transport takes it; a text that fills the whole message buffer is
// measured no further than that.
std::int32_t body_length(const char* body) {
  return static_cast<std::int32_t>(bounded_view(body, LIM_MSG_SIZE).size());
}

// The interface's status for what tpSendMsg or tpReplyMsg returned; failures are logged with
// the message number and the destination ("Q:[name]" or "Sender").
std::int32_t map_send(const char* tag, std::int32_t status, const std::string& destination) {
  const int msg = limState.msgNumber;
  const char* to = destination.c_str();
  switch (status) {
    case tpSUCCESS: return tpSUCCESS;
    case tpRESOURCEFAIL:
      log_f(tag, kError, 0, "Resource failure when attempting to send Msg#:[%d] to %s", msg, to);
      return tpRESOURCEFAIL;
    case tpBUFFERFAIL:
      log_f(tag, kError, 0, "Message to large when attempting to send Msg#:[%d] to %s", msg, to);
      return tpMSGTOOLARGE;
    case tpCONNFAIL:
      log_f(tag, kError, 0, "Connection failed when attempting to send Msg#:[%d] to %s", msg, to);
      return tpCONNFAIL;
    default:
      log_f(tag, kError, 0, "Unknown failure:[%ld] when attempting to send Msg#:[%d] to %s", static_cast<long>(status),
            msg, to);
      return tpFAILURE;
  }
}

// The destination entry of a queue name, opened on first use. Logs the finding or locating
// under tag when tag is not NULL.
std::int32_t destination(const std::string& name, const char* tag, int& index) {
  index = find_limit_queue(name);
  if (index >= 0) {
    if (tag != nullptr) log_text(tag, kInfo, 1, "Finding limit queue");
    return tpSUCCESS;
  }
  const std::int32_t status = locate_limit_queue(name, index);
  if (tag != nullptr) log_text(tag, kInfo, 1, "Locating limit queue");
  return status;
}

std::int32_t send_request(const char* body, std::string_view queueType, std::string_view server,
                          std::string_view branch) {
  constexpr const char* kTagBlank = "apbsSndLimitReq ";  // monitored wording (interface_log.hpp)
  const std::string name = send_request_queue(server, branch, queueType);
  copy_bounded(limState.queueName, name);
  int index = -1;
  if (const std::int32_t status = destination(name, kTagBlank, index); status != tpSUCCESS) return status;
  if (const std::int32_t status = set_header(kRequestTags, body_length(body)); status != tpSUCCESS) return status;
  ++limState.msgNumber;
  const std::int32_t status = tpSendMsg(limState.destQueues[static_cast<std::size_t>(index)].handle, body, 0, 0, 0);
  log_text(kTagBlank, kInfo, 1, "Return from sending message");
  return map_send(kRequestTags.shortTag, status, "Q:[" + name + "]");
}

std::int32_t send_response(const char* body) {
  if (const std::int32_t status = set_header(kResponseTags, body_length(body)); status != tpSUCCESS) return status;
  ++limState.msgNumber;
  return map_send(kResponseTags.shortTag, tpReplyMsg(body, 0, 0, 0), "Sender");
}

// What a receive operation logs besides its tag.
struct ReceiveTexts {
  const char* tag;
  const char* failureTag;  // of the line for an unexpected transport status
};

// Received bodies are read into a buffer that holds the largest message the transport can carry,
// whatever maximum size the process set, so that no body is ever written past it.
std::array<char, TP_MAX_MSG_SIZE> received{};

// Reads one message of a slot into out (LIM_MSG_SIZE bytes) and maps the status.
std::int32_t receive(const ReceiveTexts& texts, std::int32_t slot, std::int32_t wait, char* out,
                     std::string_view noMessageText) {
  tpSetGetTimeOut(wait);
  received[0] = '\0';
  const std::int32_t status = tpReceiveMsg(slot, 0, received.data(), 0, 0, 0);
  switch (status) {
    case tpSUCCESS: break;
    case tpNOMSG:
      log_text(texts.tag, kInfo, 1, std::string(noMessageText).c_str());
      return tpTIMEOUT;
    case tpCONNFAIL:
      log_text(texts.tag, kInfo, 1, "Client connection failure.");
      return tpCONNFAIL;
    default:
      log_text(texts.failureTag, kInfo, 1, "Failure in tpReceiveMsg. Shutting Down");
      return tpFAILURE;
  }
  const std::size_t length = bounded_view(received.data(), received.size() - 1).size();
  strip_ampersands(std::span<char>(received.data(), length));
  // Every byte of the caller's buffer is written: the text, then zeros.
  const std::size_t copied = std::min(length, static_cast<std::size_t>(LIM_MSG_SIZE - 1));
  std::memcpy(out, received.data(), copied);
  std::memset(out + copied, 0, LIM_MSG_SIZE - copied);

  char interface[sizeof(vxHeader::vxInterface) + 1] = {};
  tpGetHdrInterface(interface, 0, 0, 0);
  std::int32_t result = tpSUCCESS;
  if (std::string_view(interface).substr(0, 5) != "LIMIT") {
    log_text(texts.tag, kError, 0, "Message not from LIMIT client.");
    result = tpFAILURE;
  } else {
    log_f(texts.tag, kInfo, 1, "Interface is:[%s]", interface);
  }
  if (length >= static_cast<std::size_t>(LIM_MSG_SIZE)) {
    log_f(texts.tag, kError, 0, "Received text of %zu characters does not fit %d bytes, cut", length, LIM_MSG_SIZE);
    return tpMSGTOOLARGE;
  }
  return result;
}

std::int32_t receive_request(char* out, std::string_view queueType, std::string_view server, std::string_view branch) {
  const std::string name = receive_request_queue(server, branch, queueType);
  copy_bounded(limState.queueName, name);
  int index = -1;
  if (const std::int32_t status = destination(name, nullptr, index); status != tpSUCCESS) return status;
  const std::string noMessage = "Reads finished on Limit [" + std::string(queueType) + "] Queue";
  return receive({"apbsRcvLimitReq", "apbsRcvLimitQue"}, limState.destQueues[static_cast<std::size_t>(index)].handle,
                 kRequestWait, out, noMessage);
}

std::int32_t receive_response(char* out) {
  // Responses come back on the client's primary queue: the reply-to queue of its requests.
  return receive({"apbsRcvLimitResp", "apbsRcvLimitResp"}, limState.primaryQueue, kResponseWait, out,
                 "Reads finished on Limit Queue");
}

// tpConfirmMsg reads the confirmation flag itself; the sequence it is given is not used.
std::int32_t confirm() { return tpConfirmMsg(nullptr, 0, 0, 0); }

// Texts given by callers are read no further than the characters that count, plus one.
std::string_view arg(const char* text, std::size_t significant) { return bounded_view(text, significant); }

}  // namespace

std::int32_t send_limit_request(const char* body, const char* queueType, const char* server,
                                const char* branch) noexcept {
  assert(body != nullptr && queueType != nullptr && server != nullptr && branch != nullptr);
  return guarded(kRequestTags.tag,
                 [&] { return send_request(body, arg(queueType, 5), arg(server, 3), arg(branch, 3)); });
}

std::int32_t receive_limit_request(char* buffer, const char* queueType, const char* server,
                                   const char* branch) noexcept {
  assert(buffer != nullptr && queueType != nullptr && server != nullptr && branch != nullptr);
  return guarded("apbsRcvLimitReq", [&] {
    return receive_request(buffer, arg(queueType, sizeof LimState::tranTyp - 1), arg(server, 3), arg(branch, 3));
  });
}

std::int32_t send_limit_response(const char* body) noexcept {
  assert(body != nullptr);
  return guarded(kResponseTags.tag, [&] { return send_response(body); });
}

std::int32_t receive_limit_response(char* buffer) noexcept {
  assert(buffer != nullptr);
  return guarded("apbsRcvLimitResp", [&] { return receive_response(buffer); });
}

void strip_ampersands(std::span<char> text) noexcept { std::replace(text.begin(), text.end(), '&', ' '); }

void set_message_key(const char* tag, std::string_view source, std::string_view branch, std::string_view requestId) {
  const std::string key = std::string(source) + std::string(branch) + std::string(requestId);
  if (key.size() > kKeyMax)
    log_f(tag, kWarning, 1, "Interface message key of %zu characters cut to %zu: [%.*s]", key.size(), kKeyMax,
          static_cast<int>(kKeyMax), key.c_str());
  std::memset(limState.interMsgKey, 0, sizeof limState.interMsgKey);
  copy_bounded(limState.interMsgKey, key);
}

}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsSndLimitReq(const char* body, const char* queueType, const char* server,
                                                  const char* branch) {
  if (body == nullptr || queueType == nullptr || server == nullptr || branch == nullptr)
    return bad_argument("apbsSndLimitReq", "body, queue type, server or branch is NULL");
  return send_limit_request(body, queueType, server, branch);
}

extern "C" CREDITGATE_API int32_t apbsRcvLimitReq(char* buffer, const char* queueType, const char* server,
                                                  const char* branch) {
  if (buffer == nullptr || queueType == nullptr || server == nullptr || branch == nullptr)
    return bad_argument("apbsRcvLimitReq", "buffer, queue type, server or branch is NULL");
  return receive_limit_request(buffer, queueType, server, branch);
}

extern "C" CREDITGATE_API int32_t apbsSndLimitResp(const char* body) {
  if (body == nullptr) return bad_argument("apbsSndLimitResp", "body is NULL");
  return send_limit_response(body);
}

extern "C" CREDITGATE_API int32_t apbsRcvLimitResp(char* buffer) {
  if (buffer == nullptr) return bad_argument("apbsRcvLimitResp", "buffer is NULL");
  return receive_limit_response(buffer);
}

extern "C" CREDITGATE_API int32_t apbsConfirmLimit(void) { return guarded("apbsConfirmLimit", confirm); }
