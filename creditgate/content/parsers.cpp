// Reading received bodies into the records: the record mapping delivers the fields in message
// order, and each name is recognised by the words it begins with, as in the formats.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "interface/body_fields.hpp"
#include "common/bounded.hpp"
#include "creditgate/content/fields.hpp"
#include "creditgate/content/formats.hpp"
#include "creditgate/content/parsers.hpp"
#include "creditgate/content/records.hpp"
#include "creditgate.h"
#include "fieldmap.h"
#include "creditgate/log.hpp"
#include "common/prefix.hpp"
#include "common/utf8.hpp"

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

// The fields whose values are free text (names, reasons, messages): valid UTF-8 without control
// characters. Every other field is a code, date, amount or id: printable ASCII.
constexpr std::string_view kFreeTextFields[] = {"RQBORROWER", "BORROWER", "ADVICEGUIDE",
                                                "RSREJREAS", "RSEXPREAS", "RSMSGTEXT"};

// Why a value cannot be stored whole in its member, if it cannot: a cut amount or id would be
// another amount or id, and a value that is no text of its field is no value of it.
BodyRefusal refuse_value(std::string_view name, std::string_view value, std::span<char> member) {
  const bool free = std::find(std::begin(kFreeTextFields), std::end(kFreeTextFields), name) != std::end(kFreeTextFields);
  if (has_control_byte(value)) return "Field [" + std::string(name.substr(0, 60)) + "] holds a control byte";
  if (!(free ? free_text(value) : printable_ascii(value)))
    return "Field [" + std::string(name.substr(0, 60)) + "] holds " +
           (free ? "a control character or bytes that are no UTF-8" : "a byte other than printable ASCII");
  if (!fits(member, value))
    return "Field [" + std::string(name.substr(0, 60)) + "] of " + std::to_string(value.size()) +
           " characters does not fit its " + std::to_string(member.size() - 1);
  return std::nullopt;
}

// Runs the record mapping over body and hands every delivered field to store(name, value), which
// gives a refusal for a value its field cannot hold. The body is read no further than
// LIM_MSG_SIZE bytes. The record is cleared first and cleared again when the body is refused, so
// that it never holds a refused message nor the one before.
// Returns tpSUCCESS; tpFAILURE for a body whose header does not say XML, that the mapping refuses,
// or that holds a value its field cannot take whole; tpMSGTOOLARGE for a body without a
// terminator within LIM_MSG_SIZE bytes. Every refusal is logged with its reason.
template <typename Clear, typename Store>
std::int32_t parse_body(const Parse& parse, const char* body, Clear&& clear, Store&& store) {
  if (body == nullptr) return bad_argument(parse.tag, "body is NULL");
  clear();
  if (!body_is_xml()) {
    log_text(parse.tag, kError, 0, "Body not parsed: the header does not name the format XML");
    return tpFAILURE;
  }
  if (bounded_view(body, LIM_MSG_SIZE).size() >= static_cast<std::size_t>(LIM_MSG_SIZE)) {
    log_f(parse.tag, kError, 0, "Body of %d characters or more not parsed", LIM_MSG_SIZE);
    return tpMSGTOOLARGE;
  }
  const BodyRefusal refused = read_body_fields(body, [&](std::string_view name, std::string_view value, bool in_group) {
    if (parse.logsFields) log_f(parse.tag, kInfo, 1, "Found next field [%.60s]", std::string(name).c_str());
    return store(name, value, in_group);
  });
  if (parse.logsFields) log_text(parse.tag, kInfo, 1, "Entering end parser v1");
  dmEndParse();
  if (parse.logsFields) log_text(parse.tag, kInfo, 1, "return from end parser v1");
  if (refused) {
    clear();
    log_f(parse.tag, kError, 0, "Body refused: %s", refused->c_str());
    return tpFAILURE;
  }
  return tpSUCCESS;
}

// Stores a delivered field into the record field its name stands for, if any: once per scope
// (`seen`), and only at its depth (in a group or directly in the message, `belongs_in_group`).
// found tells whether the name was one of the words.
template <typename Record>
BodyRefusal store_recognised(std::string_view name, std::string_view value, bool in_group, bool belongs_in_group,
                             std::span<const Recognised> words, SeenFields& seen, const FieldTable<Record>& table,
                             Record& record, bool* found = nullptr) {
  const Recognised* word = match_prefix_row(name, words);
  const Field* f = word ? table.by_name(word->field_name()) : nullptr;
  if (found != nullptr) *found = f != nullptr;
  if (f == nullptr) return std::nullopt;
  if (BodyRefusal refused = misplaced(word->word, in_group, belongs_in_group)) return refused;
  if (BodyRefusal refused = seen.mark(static_cast<std::size_t>(word - words.data()), word->word)) return refused;
  const std::span<char> member = FieldTable<Record>::member(record, *f);
  if (BodyRefusal refused = refuse_value(f->name, value, member)) return refused;
  store_field(member, value);
  return std::nullopt;
}

template <typename Record>
std::int32_t parse_record(const char* tag, const char* body, std::span<const Recognised> words,
                          const FieldTable<Record>& table, Record& record) {
  SeenFields seen(words.size());
  return parse_body({tag, false}, body, [&] { record = Record{}; },
                    [&](std::string_view name, std::string_view value, bool in_group) {
                      return store_recognised(name, value, in_group, false, words, seen, table, record);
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
  SeenFields seen(std::size(kResponseWords)), seen_in_row(std::size(kRowWords));
  return parse_body(
      {kTag, true}, body,
      [&] {
        // The row counters belong to the application's reading and writing, not to the parse.
        response = LimResponse{};
        row = 0;
      },
      [&](std::string_view name, std::string_view value, bool in_group) -> BodyRefusal {
        bool found = false;
        if (BodyRefusal refused =
                store_recognised(name, value, in_group, false, kResponseWords, seen, kResponseFields, response, &found))
          return refused;
        if (found) return std::nullopt;
        if (begins_with(name, "RSROWNUM")) {
          if (!in_group) return misplaced("RSROWNUM", in_group, true);
          ++row;
          seen_in_row.clear();
        }
        if (row > kMaxRows) {
          if (!overflowed) log_f(kTag, kWarning, 1, "Rows beyond %d ignored", kMaxRows);
          overflowed = true;
          return std::nullopt;
        }
        return store_recognised(name, value, in_group, true, kRowWords, seen_in_row, kRowFields, response.rows[row]);
      });
}

}  // namespace

std::int32_t parse_limit_request(const char* body) noexcept {
  constexpr const char* kTag = "apbsParseLimitReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kRequestWords, kRequestFields, records.request); });
}

std::int32_t parse_limit_response(const char* body) noexcept {
  return guarded("apbsParseLimitResp", [&] { return parse_response(body); });
}

}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsParseLimitReq(const char* body) { return parse_limit_request(body); }

extern "C" CREDITGATE_API int32_t apbsParseLimitResp(const char* body) { return parse_limit_response(body); }

extern "C" CREDITGATE_API int32_t apParseFacIssReq(const char* body) {
  constexpr const char* kTag = "apParseFacIssReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kFacIssWords, kFacIssFields, records.facIss); });
}

extern "C" CREDITGATE_API int32_t apParseFacAmdReq(const char* body) {
  constexpr const char* kTag = "apParseFacAmdReq";
  return guarded(kTag, [&] { return parse_record(kTag, body, kFacAmdWords, kFacAmdFields, records.facAmd); });
}
