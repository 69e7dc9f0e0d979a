// The request and facility formats, and the walk they share.
#include "creditgate/content/formats.hpp"

#include <string>

#include "common/bounded.hpp"
#include "creditgate/content/records.hpp"
#include "creditgate.h"
#include "fieldmap.h"
#include "creditgate/log.hpp"

namespace vxlink::creditgate {

// The check reads records.request whatever record is being formatted, so it only has meaning for
// kinds 1 to 5. A kind such as kCheckFacility (8) returns success before anything is read. It
// stops at the first empty field, so one call reports one field.
std::int32_t check_req_fields(std::int32_t kind, const char* tag) {
  if (kind < kCheckFacQuery || kind > kCheckCRDelete) return tpSUCCESS;
  static constexpr std::string_view kMandatory[] = {"RQSOURCE", "RQBRANCH", "RQREQUESTID", "RQTRANTYP"};
  for (std::string_view name : kMandatory) {
    // The lookup result is dereferenced untested, so a name added to kMandatory must also exist in
    // kRequestFields.
    const Field* f = kRequestFields.by_name(name);
    // Only the first byte is tested: a field filled with blanks counts as set.
    if (FieldTable<LimRequest>::member(records.request, *f)[0] == '\0') {
      log_f(tag, kError, 0, "Mandatory field [%.*s] is empty", static_cast<int>(name.size()), name.data());
      return apEMPTYFIELD;
    }
  }
  return tpSUCCESS;
}

// A refused field does not end the walk. format_record gets no status from here and goes on with
// the next slot, and its result comes from end_format alone.
void put_field(const char* tag, const LimFieldDesc& slot, std::span<const char> value) {
  // The copy supplies the terminator that c_str() needs, as the view carries only a length.
  const std::string text(field_view(value));
  const std::int32_t status = dmPutNextField(slot.name, text.c_str());
  if (status != DM_SUCCESS)
    log_f(tag, kError, 0, "Field [%s] not put, returned:[%ld] %s", slot.name, static_cast<long>(status), dmLastError());
}

// The tests run before dmStartFormat, so a failing return leaves no message begun and the caller
// must not go on to end_format. Their order decides the status: a NULL out with a wrong format
// code is reported as a bad argument, not as tpFAILURE.
std::int32_t start_format(const char* tag, std::string_view message, std::int32_t format, const char* out,
                          std::int32_t size) {
  if (out == nullptr) return bad_argument(tag, "output buffer is NULL");
  if (size < 1) return bad_argument(tag, "output buffer size below 1");
  if (format != LIM_FORMAT_XML) return tpFAILURE;
  // The buffer size is handed over here and not again: end_format passes only the buffer, which
  // must therefore be the one that size describes.
  dmStartFormat(size, std::string(message).c_str());
  return tpSUCCESS;
}

// The message name must be the one given to start_format; format_record takes both from
// layout.message.
std::int32_t end_format(const char* tag, std::string_view message, char* out) {
  const std::int32_t status = dmEndFormat(out, std::string(message).c_str());
  if (status == DM_SUCCESS) return tpSUCCESS;
  log_f(tag, kError, 0, "Message not formatted, returned:[%ld] %s", static_cast<long>(status), dmLastError());
  return status == DM_TOOLARGE ? tpMSGTOOLARGE : tpFAILURE;
}

namespace {

// Words every credit request recognises first.
#define CG_REQUEST_HEAD {"RQSOURCE"}, {"RQBRANCH"}, {"RQREQUESTID"}, {"RQTRANTYP"}, {"RQDATE"}, {"RQTIME"}, {"RQRESPREQ"}

// The order of words does not set the order of fields in the message, which follows the descriptor
// slots. It matters only if one word begins another, because the first match wins.
constexpr Recognised kFacQueryWords[] = {CG_REQUEST_HEAD, {"RQBORROWER"}};
constexpr Recognised kCRIssueWords[] = {
    CG_REQUEST_HEAD,  {"RQBORROWER"}, {"RQFACILITYID"}, {"RQFACILITYNUM"}, {"RQINSTID"},
    {"RQCURRENCY"},   {"RQAMOUNT"},   {"RQVALUEDATE"},  {"RQMATDATE"},     {"RQFXRATE"},
    {"RQRISKTYPE"},   {"RQPRICEOPT"}, {"RQADJEXPDATE"}, {"RQOVERRIDE"},    {"RQOVERPSWRD"},
};
// LimRequest has no RQINSTRUMENTID member, so that slot is redirected to RQINSTID. The plain word
// RQINSTID would not match the slot, as the two names part after RQINST.
constexpr Recognised kCRAmendWords[] = {
    CG_REQUEST_HEAD,  {"RQEXTERNALID"}, {"RQINSTRUMENTID", "RQINSTID"}, {"RQEFFDATE"}, {"RQTRANAMOUNT"},
    {"RQINCDECIND"},  {"RQMATDATE"},    {"RQADJEXPDATE"},              {"RQOVERRIDE"}, {"RQOVERPSWRD"},
};
constexpr Recognised kCRActivateWords[] = {
    CG_REQUEST_HEAD, {"RQEXTERNALID"}, {"RQINSTRUMENTID", "RQINSTID"}, {"RQOVERRIDE"}, {"RQOVERPSWRD"},
};
// There are no override words here, so an override slot in the delete descriptor would be skipped
// without a log line.
constexpr Recognised kCRDeleteWords[] = {CG_REQUEST_HEAD, {"RQEXTERNALID"}, {"RQINSTRUMENTID", "RQINSTID"}};

#undef CG_REQUEST_HEAD

// The list of the same name in parsers.cpp is a separate one that leaves out the routing words and
// POSDUP. A parse clears those members, so they go out empty unless they are set afterwards.
constexpr Recognised kFacIssWords[] = {
    {"BRANCH"},     {"SOURCE"},   {"REQUESTID"},  {"TRANTYPE"}, {"DATE"},     {"TIME"},         {"RESPREQ"},
    {"POSDUP"},     {"ADVICEGUIDE"}, {"TYPE"},    {"LIMITNUMBER"}, {"LIMITCURR"}, {"LIMITAMT"}, {"REVOLVEIND"},
    {"ISSDATE"},    {"EXPDATE"},  {"REVDATE"},    {"DRAWDATE"}, {"LASTDRAWDATE"}, {"EFFDATE"},  {"LASTUPDDATE"},
    {"OVERRIDE"},
};
constexpr Recognised kFacAmdWords[] = {
    {"BRANCH"},   {"SOURCE"},   {"REQUESTID"},   {"TRANTYPE"}, {"DATE"},   {"TIME"},     {"LIMITNUMBER"},
    {"EFFDATE"},  {"EXPDATE"},  {"REVDATE"},     {"DRAWDATE"}, {"LASTDRAWDATE"}, {"LASTUPDDATE"}, {"TYPE"},
    {"AMOUNT"},   {"BORROWER"}, {"OVERRIDE"},    {"POSDUP"},   {"RESPREQ"},
};
// These words go with IBSFacIssData, whose dates hold 6 characters where FacIssData holds 8, so
// the two issue records are not interchangeable.
constexpr Recognised kIBSFacIssWords[] = {
    {"TRANTYPE"},  {"LIMITNUMBER"}, {"CAPCURR"},  {"CAPAMT"},   {"INTREVDATE"},  {"ADVICEGUIDE"},
    {"LIMITCURR"}, {"LIMITAMT"},    {"REVOLVEIND"}, {"ISSDATE"}, {"MATDATE"},    {"REVDATE"},
    {"GRP"},       {"DRAWDATE"},    {"SUBLIMITAMT"}, {"LASTDRAWDATE"}, {"EFFDATE"},
};
// ACTUALRATE is recognised only with the blank after it that the descriptor files pad with.
constexpr Recognised kIBSFacOutWords[] = {
    {"TRANTYPE"}, {"INSTNUMBER"}, {"BUSDATE"}, {"LIMITNUMBER"}, {"CURR"},                       {"AMOUNT"},
    {"MATDATE"},  {"EFFDATE"},    {"TYPE"},    {"HISTFXRATE"},  {"ACTUALRATE ", "ACTUALRATE"}, {"AMTFACCURR"},
};

constexpr FormatSpec kFacQuery{"apbsFormatFacQuery", kCheckFacQuery, "LIMIT", DescTable::queReq, kFacQueryWords, false};
// The one request format that logs its slots. The line is written before the name is matched, so
// slots that no word recognises show up too.
constexpr FormatSpec kCRIssue{"apbsFormatCRIssue", kCheckCRIssue, "LIMIT", DescTable::crIss, kCRIssueWords, true};
constexpr FormatSpec kCRAmend{"apbsFormatCRAmend", kCheckCRAmend, "LIMIT", DescTable::crAmd, kCRAmendWords, false};
constexpr FormatSpec kCRActivate{"apbsFormatCRActivate", kCheckCRActivate, "LIMIT", DescTable::crAct,
                                 kCRActivateWords, false};
constexpr FormatSpec kCRDelete{"apbsFormatCRDelete", kCheckCRDelete, "LIMIT", DescTable::crDel, kCRDeleteWords, false};

// The walk builds strings and can throw, and an exception leaving a noexcept function ends the
// process, so the work runs inside guarded. The record passed is the one check_req_fields reads.
std::int32_t format_request(const FormatSpec& layout, std::int32_t format, char* out, std::int32_t size) noexcept {
  return guarded(layout.tag, [&] { return format_record(layout, kRequestFields, records.request, format, out, size); });
}

}  // namespace

// Formatting leaves the record unchanged, so values set for one request remain for the next until
// they are overwritten or cleared.
std::int32_t format_fac_query(std::int32_t format, char* out, std::int32_t size) noexcept {
  return format_request(kFacQuery, format, out, size);
}
std::int32_t format_cr_issue(std::int32_t format, char* out, std::int32_t size) noexcept {
  return format_request(kCRIssue, format, out, size);
}
std::int32_t format_cr_amend(std::int32_t format, char* out, std::int32_t size) noexcept {
  return format_request(kCRAmend, format, out, size);
}
std::int32_t format_cr_activate(std::int32_t format, char* out, std::int32_t size) noexcept {
  return format_request(kCRActivate, format, out, size);
}
std::int32_t format_cr_delete(std::int32_t format, char* out, std::int32_t size) noexcept {
  return format_request(kCRDelete, format, out, size);
}

// Unlike the request formats, the facility formats are not noexcept and do not go through guarded,
// so an exception reaches the caller.
std::int32_t format_fac_iss(std::int32_t format, char* out, std::int32_t size) {
  static constexpr FormatSpec layout{"apFormatFacIss", kCheckFacility, "FACISS", DescTable::facilityIss, kFacIssWords,
                                   false};
  return format_record(layout, kFacIssFields, records.facIss, format, out, size);
}

// apParseFacAmdReq clears and fills this same record, so a parse replaces whatever was set for
// formatting.
std::int32_t format_fac_amd(std::int32_t format, char* out, std::int32_t size) {
  static constexpr FormatSpec layout{"apFormatFacAmd", kCheckFacility, "FACAMEND", DescTable::facilityAmd, kFacAmdWords,
                                   false};
  return format_record(layout, kFacAmdFields, records.facAmd, format, out, size);
}

// The message name is FACISS, as in format_fac_iss; the descriptor table, the words and the record
// are what differ.
std::int32_t format_ibs_fac_iss(std::int32_t format, char* out, std::int32_t size) {
  static constexpr FormatSpec layout{"apFormatIBSFacIss", kCheckFacility, "FACISS", DescTable::ibsFacilityIss,
                                   kIBSFacIssWords, false};
  return format_record(layout, kIBSFacIssFields, records.ibsIss, format, out, size);
}

std::int32_t format_ibs_fac_out(std::int32_t format, char* out, std::int32_t size) {
  static constexpr FormatSpec layout{"apFormatIBSFacOut", kCheckFacility, "FACOUT", DescTable::ibsFacilityOut,
                                   kIBSFacOutWords, false};
  return format_record(layout, kIBSFacOutFields, records.ibsOut, format, out, size);
}

}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

// The exports only forward: the functions they call are noexcept, so no C++ exception crosses the
// C interface.
extern "C" CREDITGATE_API int32_t apbsFormatFacQuery(int32_t format, char* out, int32_t size) {
  return format_fac_query(format, out, size);
}
extern "C" CREDITGATE_API int32_t apbsFormatCRIssue(int32_t format, char* out, int32_t size) {
  return format_cr_issue(format, out, size);
}
extern "C" CREDITGATE_API int32_t apbsFormatCRAmend(int32_t format, char* out, int32_t size) {
  return format_cr_amend(format, out, size);
}
extern "C" CREDITGATE_API int32_t apbsFormatCRActivate(int32_t format, char* out, int32_t size) {
  return format_cr_activate(format, out, size);
}
extern "C" CREDITGATE_API int32_t apbsFormatCRDelete(int32_t format, char* out, int32_t size) {
  return format_cr_delete(format, out, size);
}
