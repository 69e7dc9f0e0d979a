// The client operations: the credit and facility requests, each formatted from its record and
// sent to the request queue of its type; the reading of responses; and the IBS receiver's read of
// facility requests. Every operation attaches on first use and reconnects a broken connection.
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "common/bounded.hpp"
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

// Log action code of the credit operations. The facility query and the response read use it too,
// so kFacilityAction goes with the four facility requests and apRcvFacility only.
constexpr std::int32_t kCreditAction = 0;
constexpr std::int32_t kFacilityAction = 1;

// The fields of a request record that the operation fills itself; an empty span: the record has
// no such field.
struct Filled {
  // The spans point straight into the global records, so a store through them changes the record
  // the formatter reads next. The branch differs from the other four: send only reads it, to
  // choose where the message goes, so it must already be set when the operation is called.
  std::span<char> tranType, respReq, date, time, branch;
};

// Shared by the five credit operations, which therefore all work on records.request. The date span
// is empty, so send stamps the time but no date.
Filled credit_fields() {
  LimRequest& r = records.request;
  return {r.RQTRANTYP, r.RQRESPREQ, {}, r.RQTIME, r.RQBRANCH};
}
Filled fac_iss_fields() {
  FacIssData& r = records.facIss;
  return {r.TRANTYPE, r.RESPREQ, r.DATE, r.TIME, r.BRANCH};
}
Filled fac_amd_fields() {
  FacAmdData& r = records.facAmd;
  return {r.TRANTYPE, r.RESPREQ, r.DATE, r.TIME, r.BRANCH};
}
// The IBS records get only their transaction type from send. The three empty spans make it skip
// the response flag, the date and the time, and the destination comes from routingBranch.
Filled ibs_iss_fields() { return {records.ibsIss.TRANTYPE, {}, {}, {}, records.ibsIss.routingBranch}; }
Filled ibs_out_fields() { return {records.ibsOut.TRANTYPE, {}, {}, {}, records.ibsOut.routingBranch}; }

using FormatFn = std::int32_t (*)(std::int32_t, char*, std::int32_t);

// One request described as data; send does the work for all of them. The fields and format entries
// of a row must concern the same record, or the stamped values would miss the message. The size
// must not exceed LIM_MSG_SIZE, because send clears that many bytes of the shared buffer.
struct SendOp {
  const char* tag;
  std::int32_t action;  // of the first-use lines; the sending line of a facility request too
  const char* tranType;
  Filled (*fields)();
  FormatFn format;
  std::int32_t size;  // of the message buffer
  const char* queueType;
  const char* connectFailed = "Client connection attempt has failed";  // the failed first-use line
  const char* formatFailed;
  const char* sending;
  const char* sendingTag;
  const char* success;
  const char* failure;
  const char* failureTag;
  const char* failureOther = nullptr;  // for a status other than -205, -214, -209, when it differs
  bool logsBranch = false;             // the branch and the send's result logged around the send
};

// Issue shares its queue type with the facility issue requests; the transaction type stored in the
// record is what differs between them.
constexpr SendOp kIssue{
    .tag = "apcsIssueLimitCr",
    .action = kCreditAction,
    .tranType = "CRISSUE",
    .fields = credit_fields,
    .format = format_cr_issue,
    .size = LIM_MSG_SIZE,
    .queueType = "ISS",
    .formatFailed = "Format Issue request failed",
    .sending = "Sending request to Issue new credit",
    .sendingTag = "apcscsIssueLimitCr",
    .success = "Successfully sent Request to Issue Credit",
    .failure = "Failed to send request to Issue Credit",
    .failureTag = "apcsIssueLimitCr",
};
// Amend, delete and activate all go to the "AMD" queue type and differ by transaction type and
// formatter. This is the one row that turns on logsBranch.
constexpr SendOp kAmend{
    .tag = "apcsAmendLimitCr",
    .action = kCreditAction,
    .tranType = "CRAMEND",
    .fields = credit_fields,
    .format = format_cr_amend,
    .size = LIM_MSG_SIZE,
    .queueType = "AMD",
    .formatFailed = "Format amendment request failed",
    .sending = "Sending amendment request",
    .sendingTag = "apcscsAmendLimitCr",
    .success = "Successfully sent Request to Amend Credit",
    .failure = "Failed to send request to Amend Credit",
    .failureTag = "apcsIAmendLimitCr",
    .logsBranch = true,
};
// The one row with its own message size: both the clearing and the formatter's limit follow
// LIM_DELETE_MSG_SIZE, not the whole buffer.
constexpr SendOp kDelete{
    .tag = "apcsDeleteLimitCr",
    .action = kCreditAction,
    .tranType = "CRDELETE",
    .fields = credit_fields,
    .format = format_cr_delete,
    .size = LIM_DELETE_MSG_SIZE,
    .queueType = "AMD",
    .formatFailed = "Format delete request failed",
    .sending = "Sending delete request",
    .sendingTag = "apcscsDeleteLimitCr",
    .success = "Successfully sent Request to Delete Credit",
    .failure = "Failed to send request to Delete Credit",
    .failureTag = "apcsIDeleteLimitCr",
};
constexpr SendOp kActivate{
    .tag = "apcsActivateLimitCr",
    .action = kCreditAction,
    .tranType = "CRACTIV",
    .fields = credit_fields,
    .format = format_cr_activate,
    .size = LIM_MSG_SIZE,
    .queueType = "AMD",
    .formatFailed = "Format activate request failed",
    .sending = "Sending activate request",
    .sendingTag = "apcscsActivateLimitCr",
    .success = "Successfully sent Request to Activate Credit",
    .failure = "Failed to send request to Activate Credit",
    .failureTag = "apcsActivateLimitCr",
};
// A query that reads the credit request record, hence credit_fields and the credit action code. It
// is also the one row with failureOther, so its failure line depends on the status.
constexpr SendOp kFacilities{
    .tag = "apcsGetFacilities",
    .action = kCreditAction,
    .tranType = "FACQUERY",
    .fields = credit_fields,
    .format = format_fac_query,
    .size = LIM_MSG_SIZE,
    .queueType = "INQ",
    .connectFailed = "Client connection has failed",
    .formatFailed = "Format facility request failed",
    .sending = "Sending facility request",
    .sendingTag = "apcsGetFacilities",
    .success = "Successfully sent Request for Facility Information",
    .failure = "Failed to send request for facility information",
    .failureTag = "apcsGetFacilities",
    .failureOther = "Failed to send request to Available Facilities",
};
constexpr SendOp kFacIssue{
    .tag = "apIssueFacility",
    .action = kFacilityAction,
    .tranType = "FACISS",
    .fields = fac_iss_fields,
    .format = format_fac_iss,
    .size = LIM_MSG_SIZE,
    .queueType = "ISS",
    .formatFailed = "Format Facility request failed",
    .sending = "Sending request to Issue Facility",
    .sendingTag = "apIssueFacility",
    .success = "Successfully sent Request to Issue Facility",
    .failure = "Failed to send request to Issue Facility",
    .failureTag = "apIssueFacility",
};
constexpr SendOp kFacAmend{
    .tag = "apAmendFacility",
    .action = kFacilityAction,
    .tranType = "FACAMD",
    .fields = fac_amd_fields,
    .format = format_fac_amd,
    .size = LIM_MSG_SIZE,
    .queueType = "ISS",
    .formatFailed = "Format Amend Facility request failed",
    .sending = "Sending request to Amend Facility",
    .sendingTag = "apAmendFacility",
    .success = "Successfully sent Request to Amend Facility",
    .failure = "Failed to send request to Amend Facility",
    .failureTag = "apAmendFacility",
};
// Carries the same "FACISS" type and "ISS" queue type as kFacIssue; the record behind
// ibs_iss_fields and the formatter make the difference.
constexpr SendOp kIBSIssue{
    .tag = "apIssueIBSFacility",
    .action = kFacilityAction,
    .tranType = "FACISS",
    .fields = ibs_iss_fields,
    .format = format_ibs_fac_iss,
    .size = LIM_MSG_SIZE,
    .queueType = "ISS",
    .formatFailed = "Format Facility request failed",
    .sending = "Sending request to Issue IBS Facility",
    .sendingTag = "apIssueIBSFacility",
    .success = "Successfully sent Request to Issue IBS Facility",
    .failure = "Failed to send request to Issue IBS Facility",
    .failureTag = "apIssueIBSFacility",
};
constexpr SendOp kIBSOutstanding{
    .tag = "apOutstandIBSFacility",
    .action = kFacilityAction,
    .tranType = "FACOUT",
    .fields = ibs_out_fields,
    .format = format_ibs_fac_out,
    .size = LIM_MSG_SIZE,
    .queueType = "OUT",
    .formatFailed = "Format Facility request failed",
    .sending = "Sending request to IBS Facility",
    .sendingTag = "apOutstandIBSFacility",
    .success = "Successfully sent Request to IBS Facility",
    .failure = "Failed to send request to IBS Facility",
    .failureTag = "apOutstandIBSFacility",
};

// The tag serves twice, for the progress lines and for the failure line, and the role is fixed to
// client.
std::int32_t client_first_use(const char* tag, std::int32_t action, const char* failureText) {
  return first_use({tag, action, Role::client, tag, failureText});
}

ReconnectTexts client_reconnect(const char* tag) {
  return {tag, "Client connection was disconnected", "Client reconnect attempt has failed"};
}

// The message buffer of a send; the largest one, cleared to the operation's size before use.
std::array<char, LIM_MSG_SIZE> message{};

// Runs one request from its row: attach if needed, fill the record, format it, set the key, send,
// then map the status to a log line and a result. The record keeps the stamped type, flag, date
// and time afterwards, even when formatting or sending fails.
std::int32_t send(const SendOp& op) {
  if (const std::int32_t status = client_first_use(op.tag, op.action, op.connectFailed); status != tpSUCCESS)
    return status;

  // The buffer and interMsgKey outlive the call, so what the previous request left in them is
  // removed before the new one is built.
  std::memset(message.data(), 0, static_cast<std::size_t>(op.size));
  std::memset(limState.interMsgKey, 0, sizeof limState.interMsgKey);
  const Filled f = op.fields();
  store_field(f.tranType, op.tranType);
  // Only a leading 'N' survives. Any other content, a blank field included, becomes "Y", so a
  // caller who wants no response must say so before the call.
  if (!f.respReq.empty() && f.respReq[0] != 'N') store_field(f.respReq, "Y");
  if (!f.date.empty()) stamp_date(f.date);
  if (!f.time.empty()) stamp_time(f.time);
  // This must follow the stores above, since the formatter builds the message from the record. Its
  // status is held back until the key is set and is checked before anything is sent.
  const std::int32_t formatted = op.format(LIM_FORMAT_XML, message.data(), op.size);
  // Every request, the facility and IBS ones too, is keyed by the credit request record: the key
  // names the credit request a facility belongs to, the server answers under it, and the IBS
  // records carry no source or request id of their own.
  const LimRequest& request = records.request;
  set_message_key(op.tag, field_view(request.RQSOURCE), field_view(request.RQBRANCH), field_view(request.RQREQUESTID));
  if (formatted != tpSUCCESS) {
    log_text(op.tag, kInfo, 0, op.formatFailed);
    return formatted;
  }
  log_text(op.sendingTag, kInfo, op.action, op.sending);

  // The copy gives the text the terminating zero that branch.c_str() passes on; a view of a record
  // field does not promise one.
  const std::string branch(field_view(f.branch));
  const bool amend = op.logsBranch;
  if (amend) log_f("apcsIAmendLimitCr", kInfo, 1, "Send using branch %s", branch.c_str());
  // Only the send itself is inside the lambda. The message, its time stamp and its key are
  // complete by now, so whatever reconnection does, the bytes sent are the ones formatted above.
  const std::int32_t status = with_reconnect(Role::client, client_reconnect(op.tag), [&] {
    return send_limit_request(message.data(), op.queueType, limState.server, branch.c_str());
  });
  if (amend) log_f("apcsIAmendLimitCr", kInfo, 1, "Return from send limit request with [%ld]", static_cast<long>(status));

  if (status == tpSUCCESS) {
    log_text(op.tag, kInfo, 1, op.success);
    return tpSUCCESS;
  }
  if (status == apBADVALUE) return status;  // the connection is lost; the reconnection logged it
  // The status picks the text, not the result. For kFacilities, tpRESOURCEFAIL is listed and logs
  // failure, while an unlisted status logs failureOther. For kIssue, failureOther is null, so both
  // log failure. The caller gets tpFAILURE each time, and only the log tells the cases apart.
  const bool listed = status == tpFAILURE || status == tpRESOURCEFAIL || status == tpMSGTOOLARGE;
  log_text(op.failureTag, kError, 0, listed || op.failureOther == nullptr ? op.failure : op.failureOther);
  return tpFAILURE;
}

// Maps the status of a read that reconnection has already been applied to; success is left to
// the caller.
std::int32_t map_read(const char* tag, std::int32_t status) {
  switch (status) {
    case tpTIMEOUT:
      log_text(tag, kInfo, 1, "No messages found");
      return tpNOMSG;
    case tpFAILURE:
      log_text(tag, kError, 0, "Failed to read response");
      return tpFAILURE;
    // Passed on without a line, since give_up_reconnecting has already logged the failed
    // reconnection.
    case apBADVALUE: return status;
    default:
      log_text(tag, kError, 0, "Failed to read message from response queue");
      return tpFAILURE;
  }
}

// Results of a successful response read, returned in place of tpSUCCESS so that the caller knows
// which kind of response was parsed.
constexpr std::int32_t kFacilityResponse = 140;
constexpr std::int32_t kOtherResponse = 141;

// Shared by read_response and read_facility. Each read overwrites it, so its content must be
// parsed or copied before the next one.
std::array<char, LIM_MSG_SIZE> response{};

// Receives one message, parses it and classifies it by the transaction type found in
// records.response. A type starting with "FACRESP" gives 140 and any other type gives 141.
std::int32_t read_response() {
  constexpr const char* kTag = "apcsGetLimitResp";
  if (const std::int32_t status = client_first_use(kTag, kCreditAction, "Client connection attempt has failed");
      status != tpSUCCESS)
    return status;
  const std::int32_t status = with_reconnect(Role::client, client_reconnect(kTag), [] {
    // Cleared inside the lambda, so each run of the receive starts with an empty buffer and no
    // bytes of an earlier message remain behind a shorter one.
    response.fill('\0');
    return receive_limit_response(response.data());
  });
  if (status != tpSUCCESS) return map_read(kTag, status);
  log_text(kTag, kInfo, 1, "Successfully read message from response queue");
  log_text(kTag, kInfo, 1, "Entering Limit Response parser");
  const std::int32_t parsed = parse_limit_response(response.data());
  log_text(kTag, kInfo, 1, "Exiting Limit Response parser");
  // The parser's own status is not passed on; the caller sees tpFAILURE, the same as for a failed
  // read.
  if (parsed != tpSUCCESS) {
    log_text(kTag, kError, 0, "Failed to read response");
    return tpFAILURE;
  }
  // Valid only after a successful parse, because the type is taken from the response record and
  // not from the raw message.
  return begins_with(field_view(records.response.RSTRANTYP), "FACRESP") ? kFacilityResponse : kOtherResponse;
}

// Reads from the request side, with receive_limit_request, and hands over the raw message
// unparsed. It attaches as the IBS receiver, so if a client operation attached first, first_use
// returns early and that attachment is used.
std::int32_t read_facility(char* buffer) {
  constexpr const char* kTag = "apRcvFacility";
  if (const std::int32_t status =
          first_use({kTag, kFacilityAction, Role::ibsReceiver, kTag, "Client connection attempt has failed"});
      status != tpSUCCESS)
    return status;
  const ReconnectTexts texts{kTag, "Connection was disconnected", "Reconnect attempt has failed"};
  const std::int32_t status = with_reconnect(Role::ibsReceiver, texts, [] {
    response.fill('\0');
    return receive_limit_request(response.data(), limState.tranTyp, limState.server, limState.branch);
  });
  if (status != tpSUCCESS) return map_read(kTag, status);
  log_text(kTag, kInfo, 1, "Successfully read message from response queue");
  // Copies the whole LIM_MSG_SIZE characters, zero tail included, whatever the message length, so
  // the caller's buffer must be at least that large. On every earlier return the buffer is left
  // untouched.
  std::memcpy(buffer, response.data(), response.size());
  return tpSUCCESS;
}

}  // namespace
}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

namespace {
// The exported functions are called across a C boundary, where no exception may pass, so send runs
// inside guarded under the operation's own tag.
std::int32_t run_send(const SendOp& op) noexcept { return guarded(op.tag, [&] { return send(op); }); }
}  // namespace

// Like the other send operations, returns tpSUCCESS once the message is sent. Otherwise the result
// is the status of the first use or of the formatter, apBADVALUE for a lost connection, or
// tpFAILURE for any other send error.
extern "C" CREDITGATE_API int32_t apcsIssueLimitCr(void) { return run_send(kIssue); }
extern "C" CREDITGATE_API int32_t apcsAmendLimitCr(void) { return run_send(kAmend); }
extern "C" CREDITGATE_API int32_t apcsDeleteLimitCr(void) { return run_send(kDelete); }
extern "C" CREDITGATE_API int32_t apcsActivateLimitCr(void) { return run_send(kActivate); }
extern "C" CREDITGATE_API int32_t apcsGetFacilities(void) { return run_send(kFacilities); }
extern "C" CREDITGATE_API int32_t apIssueFacility(void) { return run_send(kFacIssue); }
extern "C" CREDITGATE_API int32_t apAmendFacility(void) { return run_send(kFacAmend); }
extern "C" CREDITGATE_API int32_t apIssueIBSFacility(void) { return run_send(kIBSIssue); }
extern "C" CREDITGATE_API int32_t apOutstandIBSFacility(void) { return run_send(kIBSOutstanding); }

// Success is 140 or 141 and never tpSUCCESS, so a caller must not test for tpSUCCESS here. An
// empty queue gives tpNOMSG.
extern "C" CREDITGATE_API int32_t apcsGetLimitResp(void) { return guarded("apcsGetLimitResp", read_response); }

extern "C" CREDITGATE_API int32_t apRcvFacility(char* buffer) {
  constexpr const char* kTag = "apRcvFacility";
  // Checked before the first use, so a bad call neither attaches nor takes a message off the
  // queue.
  if (buffer == nullptr) return bad_argument(kTag, "buffer is NULL");
  return guarded(kTag, [&] { return read_facility(buffer); });
}
