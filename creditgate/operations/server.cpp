// The server operations: read and parse the next request of the server's queue type, and answer
// it with a transaction or facility-query response to its sender. The program confirms what it
// read itself (apbsConfirmLimit).
#include <array>
#include <cstring>
#include <string_view>

#include "common/bounded.hpp"
#include "creditgate/content/fields.hpp"
#include "creditgate/content/formats.hpp"
#include "creditgate/content/parsers.hpp"
#include "creditgate/content/records.hpp"
#include "creditgate.h"
#include "creditgate/log.hpp"
#include "creditgate/operations/first_use.hpp"
#include "creditgate/operations/lifecycle.hpp"
#include "creditgate/operations/state.hpp"
#include "creditgate/operations/transport.hpp"
#include "common/prefix.hpp"

namespace vxlink::creditgate {
namespace {

ReconnectTexts server_reconnect(const char* tag) {
  return {tag, "Server connection was disconnected", "Server reconnect attempt has failed"};
}

std::int32_t server_first_use(const char* tag, const char* failureTag) {
  return first_use({tag, 0, Role::server, failureTag, "Server connection attempt has failed"});
}

// Shared by both directions: respond clears it, so the raw request text is gone by then and the
// request type has to come from records.
std::array<char, LIM_MSG_SIZE> message{};

std::int32_t next_request() {
  constexpr const char* kTag = "apsGetNextRequest";
  if (const std::int32_t status = server_first_use(kTag, "apcsGetNextRequest"); status != tpSUCCESS) return status;
  // At most four receives: the first, then one after each successful reattach of the three rounds.
  // The buffer is cleared inside the call so that a repeat starts from zeros.
  const std::int32_t status = with_reconnect(Role::server, server_reconnect(kTag), [] {
    message.fill('\0');
    return receive_limit_request(message.data(), limState.tranTyp, limState.server, limState.branch);
  });
  switch (status) {
    case tpSUCCESS:
      log_text(kTag, kInfo, 1, "Successfully read new request");
      // A body the parser refuses is no request: it stays unconfirmed like a foreign message.
      if (parse_limit_request(message.data()) != tpSUCCESS) {
        log_text(kTag, kError, 0, "Failed to read request");
        return tpFAILURE;
      }
      return tpSUCCESS;
    // The transport layer reports an empty queue as tpTIMEOUT once its 50 ms wait ends; the
    // program gets tpNOMSG instead.
    case tpTIMEOUT:
      log_text(kTag, kInfo, 1, "No messages found");
      return tpNOMSG;
    case tpFAILURE:
      // Also a message from another interface: it stays unconfirmed, so nothing is lost.
      log_text(kTag, kError, 0, "Failed to read request");
      return tpFAILURE;
    // give_up_reconnecting has already logged the failure and exited the server role, so no second
    // line is written.
    case apBADVALUE: return status;
    // A text too long for the buffer (tpMSGTOOLARGE) ends here, as does an unlisted status from
    // opening the queue.
    default:
      log_text(kTag, kError, 0, "Failed to read message from transaction queue");
      return tpFAILURE;
  }
}

// The response type for the request read last; without a match RSTRANTYP keeps what the
// program set.
struct ResponseType {
  std::string_view request;
  const char* response;
};

// Matched as prefixes of RQTRANTYP: a type starting with "CRAMEND" is answered as "CRAMDRESP". No
// entry is a prefix of another, so at most one matches and their order does not matter.
constexpr ResponseType kTranTypes[] = {
    {"CRISSUE", "CRISSRESP"}, {"CRAMEND", "CRAMDRESP"}, {"CRDELETE", "CRDELRESP"}, {"CRACTIV", "CRACTRESP"}};
constexpr ResponseType kQueryTypes[] = {{"FACQUERY", "FACRESP"}};

using FormatFn = std::int32_t (*)(std::int32_t, char*, std::int32_t);

// Fills in the response's type and time, formats it into message, sets the message key and sends.
// The two exported operations differ only in tag, type table and formatter.
std::int32_t respond(const char* tag, std::span<const ResponseType> types, FormatFn format) {
  if (const std::int32_t status = server_first_use(tag, tag); status != tpSUCCESS) return status;
  message.fill('\0');
  std::memset(limState.interMsgKey, 0, sizeof limState.interMsgKey);
  LimResponse& response = records.response;
  const std::string_view requestType = field_view(records.request.RQTRANTYP);
  for (const ResponseType& t : types)
    if (begins_with(requestType, t.request)) store_field(response.RSTRANTYP, t.response);
  stamp_time(response.RSTIME);
  const std::int32_t formatted = format(LIM_FORMAT_XML, message.data(), LIM_MSG_SIZE);
  // The header step of the send reads this key from limState, so it must be set before sending.
  // Source "AB", branch "001" and id "42" give "AB00142"; beyond 40 characters the key is cut.
  set_message_key(tag, field_view(response.RSSOURCE), field_view(response.RSBRANCH), field_view(response.RSREQUESTID));
  if (formatted != tpSUCCESS) {
    log_text(tag, kInfo, 0, "Format transaction response failed");
    return formatted;
  }
  log_text(tag, kInfo, 0, "Sending transaction response");
  // Formatting stays outside the repeated call, so each round sends the same text. The header is
  // set anew each time, and every attempt that gets past it raises limState.msgNumber.
  const std::int32_t status =
      with_reconnect(Role::server, server_reconnect(tag), [] { return send_limit_response(message.data()); });
  if (status == tpSUCCESS) {
    log_text(tag, kInfo, 1, "Successfully sent Transaction Response");
    return tpSUCCESS;
  }
  if (status == apBADVALUE) return status;
  log_text(tag, kError, 0, "Failed to send transaction response");
  // tpRESOURCEFAIL and tpMSGTOOLARGE from the send also become tpFAILURE; the line logged by the
  // transport layer tells them apart.
  return tpFAILURE;
}

}  // namespace
}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apsGetNextRequest(void) { return guarded("apsGetNextRequest", next_request); }

// Call it while records.request still holds the request being answered, since the response type is
// derived from it.
extern "C" CREDITGATE_API int32_t apsPutTranResp(void) {
  constexpr const char* kTag = "apsPutTranResp";
  return guarded(kTag, [] { return respond(kTag, kTranTypes, format_tran_response); });
}

extern "C" CREDITGATE_API int32_t apsPutFacQueryResp(void) {
  constexpr const char* kTag = "apsPutFacQueryResp";
  return guarded(kTag, [] { return respond(kTag, kQueryTypes, format_query_response); });
}
