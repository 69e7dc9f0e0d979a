// Reading received bodies into the records: the record mapping delivers the fields in message
// order, and each name is recognised by the words it begins with, as in the formats.
#include <cstring>
#include <string>
#include <string_view>

#include "bounded.hpp"
#include "content/fields.hpp"
#include "content/formats.hpp"
#include "content/records.hpp"
#include "creditgate.h"
#include "fieldmap.h"
#include "log.hpp"

namespace vxlink::creditgate {
namespace {

constexpr Recognised kRequestWords[] = {
    {"RQSOURCE"},    {"RQBRANCH"},     {"RQREQUESTID"},  {"RQTRANTYP"},   {"RQDATE"},
    {"RQTIME"},      {"RQRESPREQ"},    {"RQBORROWER"},   {"RQFACILITYID"}, {"RQFACILITYNUM"},
    {"RQINSTRUMENTID", "RQINSTID"},    {"RQINSTID"},     {"RQCURRENCY"},  {"RQAMOUNT"},
    {"RQVALUEDATE"}, {"RQMATDATE"},    {"RQFXRATE"},     {"RQRISKTYPE"},  {"RQPRICEOPT"},
    {"RQADJEXPDATE"}, {"RQOVERRIDE"},  {"RQOVERPSWRD"},  {"RQEXTERNALID"}, {"RQEFFDATE"},
    {"RQTRANAMOUNT"}, {"RQINCDECIND"},
};
// The routing fields of a facility issue (source, branch, request id, type, date, time,
// response flag, duplicate mark) are not taken from the message.
constexpr Recognised kFacIssWords[] = {
    {"LIMITNUMBER"}, {"ADVICEGUIDE"}, {"TYPE"},     {"LIMITCURR"},    {"LIMITAMT"},
    {"REVOLVEIND"},  {"ISSDATE"},     {"EXPDATE"},  {"REVDATE"},      {"DRAWDATE"},
    {"LASTDRAWDATE"}, {"EFFDATE"},    {"LASTUPDDATE"}, {"OVERRIDE"},
};
constexpr Recognised kFacAmdWords[] = {
    {"BRANCH"},  {"SOURCE"},  {"REQUESTID"}, {"TRANTYPE"}, {"DATE"},         {"TIME"},        {"LIMITNUMBER"},
    {"EFFDATE"}, {"EXPDATE"}, {"REVDATE"},   {"DRAWDATE"}, {"LASTDRAWDATE"}, {"LASTUPDDATE"}, {"TYPE"},
    {"AMOUNT"},  {"BORROWER"}, {"OVERRIDE"}, {"POSDUP"},   {"RESPREQ"},
};
constexpr Recognised kResponseWords[] = {
    {"RSSOURCE"}, {"RSBRANCH"}, {"RSREQUESTID"}, {"RSTRANTYP"},    {"RSDATE"},      {"RSTIME"},    {"RSSTATE"},
    {"RSREJREAS"}, {"RSEXPREAS"}, {"RSMSGTEXT"}, {"RSEXTERNALID"}, {"RSDUPLICATE"}, {"RSNUMROWS"},
};
constexpr Recognised kRowWords[] = {
    {"RSFACILITYID"},   {"RSFACILITYNO"},     {"RSNOBRANCH"},   {"RSFACGBLCURR"},  {"RSFACGBLAMT"},
    {"RSFACCURR"},      {"RSFACCOMMAVAIL"},   {"RSFACAVAIL"},   {"RSFACPENDAVAIL"}, {"RSFACOUTSTANDING"},
    {"RSFACISSDATE"},   {"RSFACEXPDATE"},     {"RSBORREFFDATE"}, {"RSBORREXPDATE"}, {"RSPARTICIPATED"},
    {"RSNUMRISKTYP"},   {"RSRISKTYPE"},       {"RSRISKAVAIL"},  {"RSRISKPEND"},    {"RSBANKAMT"},
    {"RSHOSTAMT"},
};

// True when the header of the message received last says that its body is XML.
bool body_is_xml() {
  char format[sizeof(vxHeader::vxMsgFormat) + 1] = {};
  tpGetHdrMsgFormat(format, 0, 0, 0);
  return std::string_view(format).substr(0, 3) == "XML";
}

struct Parse {
  const char* tag;
  bool logsFields;  // "Found next field [name]" for every field
};

// Runs the record mapping over body and hands every delivered field to store(name, value).
// The body is read no further than LIM_MSG_SIZE bytes. clear() runs once the body is known to be
// parsed. Returns tpSUCCESS, or tpMSGTOOLARGE for a body without a terminator within
// LIM_MSG_SIZE bytes (nothing is parsed, the record is kept).
template <typename Clear, typename Store>
std::int32_t parse_body(const Parse& parse, const char* body, Clear&& clear, Store&& store) {
  if (body == nullptr) return bad_argument(parse.tag, "body is NULL");
  if (!body_is_xml()) return tpSUCCESS;
  if (bounded_view(body, LIM_MSG_SIZE).size() >= static_cast<std::size_t>(LIM_MSG_SIZE)) {
    log_f(parse.tag, kError, 0, "Body of %d characters or more not parsed", LIM_MSG_SIZE);
    return tpMSGTOOLARGE;
  }
  clear();
  dmStartParse(body);
  dmParseMsg();
  char state[DM_STATE_SIZE] = {};
  char name[64];
  char value[DM_VALUE_MAX + 1];
  while (dmGetNextField(state, name, value) == DM_SUCCESS) {
    if (parse.logsFields) log_f(parse.tag, kInfo, 1, "Found next field [%.60s]", name);
    store(std::string_view(name), std::string_view(value));
  }
  if (parse.logsFields) log_text(parse.tag, kInfo, 1, "Entering end parser v1");
  dmEndParse();
  if (parse.logsFields) log_text(parse.tag, kInfo, 1, "return from end parser v1");
  return tpSUCCESS;
}

// Stores a delivered field into the record field its name stands for, if any.
template <typename Record>
bool store_recognised(std::string_view name, std::string_view value, std::span<const Recognised> words,
                      const FieldTable<Record>& table, Record& record) {
  const Field* f = recognise(name, words, table);
  if (f == nullptr) return false;
  store_field(FieldTable<Record>::member(record, *f), value);
  return true;
}

template <typename Record>
std::int32_t parse_record(const char* tag, const char* body, std::span<const Recognised> words,
                          const FieldTable<Record>& table, Record& record) {
  return parse_body({tag, false}, body, [&] { record = Record{}; },
                    [&](std::string_view name, std::string_view value) {
                      store_recognised(name, value, words, table, record);
                    });
}

// Rows come back in message order, each opened by its RSROWNUM field; fields before the first
// land in slot 0. Rows beyond the record's last are read past, with one log line.
std::int32_t parse_response(const char* body) {
  constexpr const char* kTag = "apcsGetLimitResp";
  log_text(kTag, kInfo, 1, "Parsing XML message");
  LimResponse& response = records.response;
  int row = 0;
  bool overflowed = false;
  return parse_body(
      {kTag, true}, body,
      [&] {
        // The row counters belong to the application's reading and writing, not to the parse.
        response = LimResponse{};
      },
      [&](std::string_view name, std::string_view value) {
        if (store_recognised(name, value, kResponseWords, kResponseFields, response)) return;
        if (begins_with(name, "RSROWNUM")) ++row;
        if (row > kMaxRows) {
          if (!overflowed) log_f(kTag, kWarning, 1, "Rows beyond %d ignored", kMaxRows);
          overflowed = true;
          return;
        }
        store_recognised(name, value, kRowWords, kRowFields, response.rows[row]);
      });
}

}  // namespace
}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsParseLimitReq(const char* body) {
  constexpr const char* kTag = "apbsParseLimitReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kRequestWords, kRequestFields, records.request); });
}

extern "C" CREDITGATE_API int32_t apbsParseLimitResp(const char* body) {
  return guarded("apbsParseLimitResp", [&] { return parse_response(body); });
}

extern "C" CREDITGATE_API int32_t apParseFacIssReq(const char* body) {
  constexpr const char* kTag = "apParseFacIssReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kFacIssWords, kFacIssFields, records.facIss); });
}

extern "C" CREDITGATE_API int32_t apParseFacAmdReq(const char* body) {
  constexpr const char* kTag = "apParseFacAmdReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kFacAmdWords, kFacAmdFields, records.facAmd); });
}
