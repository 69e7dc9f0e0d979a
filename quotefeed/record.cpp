// The FX-rate record: setting, reading and validating its fields, the FX key, and its conversion
// to and from the XML body through the record-mapping library.
#include <algorithm>
#include <array>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "interface/body_fields.hpp"
#include "common/bounded.hpp"
#include "fieldmap.h"
#include "quotefeed/lifecycle.hpp"
#include "quotefeed/log.hpp"
#include "common/prefix.hpp"
#include "quotefeed/record.hpp"

namespace vxlink::quotefeed {
namespace {

constexpr char kMessageName[] = "FXRAT";

struct FieldRule {
  std::string_view word;      // the field name of the body; descriptor names begin with it
  std::size_t width;          // number of characters
  std::string_view alphabet;  // the characters allowed
  std::span<char> (*member)(FxRecord&);
};

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kRateChars = "0123456789.";
constexpr std::string_view kFlags = "YN";

// A field's width is its member's size less the terminator.
constexpr std::array<FieldRule, 4> kFields{{
    {"CURRCODE", sizeof FxRecord::currCode - 1, kUpper, [](FxRecord& r) { return std::span<char>(r.currCode); }},
    {"RATEDATE", sizeof FxRecord::rateDate - 1, kDigits, [](FxRecord& r) { return std::span<char>(r.rateDate); }},
    {"SPOTRATE", sizeof FxRecord::spotRate - 1, kRateChars, [](FxRecord& r) { return std::span<char>(r.spotRate); }},
    {"INCURRFLAG", sizeof FxRecord::inCurrFlag - 1, kFlags,
     [](FxRecord& r) { return std::span<char>(r.inCurrFlag); }},
}};

// Field number n is row n - 1 (field_rule).
static_assert(kFields[AP_FX_CURRCODE - 1].word == "CURRCODE" && kFields[AP_FX_RATEDATE - 1].word == "RATEDATE" &&
              kFields[AP_FX_SPOTRATE - 1].word == "SPOTRATE" && kFields[AP_FX_INCURRFLAG - 1].word == "INCURRFLAG");

// The body of a full record under the fields' own names, as the record mapping writes plain values:
// <FXRAT><NAME>value</NAME>...</FXRAT>.
constexpr std::size_t full_body_length() {
  std::size_t length = 2 * (sizeof kMessageName - 1) + 5;
  for (const FieldRule& rule : kFields) length += 2 * rule.word.size() + 5 + rule.width;
  return length;
}
// The public sizes hold what they promise: AP_FX_BODY_SIZE a full body with its terminator (the
// rest is room for longer names in an installation's descriptor file), AP_FX_FIELD_SIZE any field,
// and the FX key the rate date and currency code that apPutFXRate makes of the record.
static_assert(full_body_length() + 1 <= AP_FX_BODY_SIZE);
static_assert(std::ranges::all_of(kFields, [](const FieldRule& rule) { return rule.width < AP_FX_FIELD_SIZE; }));
static_assert(sizeof FxRecord::rateDate - 1 + sizeof FxRecord::currCode - 1 < AP_FX_KEY_SIZE);

const FieldRule* field_rule(std::int32_t field) noexcept {
  return field >= 1 && field <= static_cast<std::int32_t>(kFields.size()) ? &kFields[field - 1] : nullptr;
}

std::string_view value_of(const FieldRule& rule) noexcept { return field_view(rule.member(fxState.record)); }

// The field of a body's or descriptor's name, matched by prefix; nullptr for other names.
const FieldRule* field_named(std::string_view name) noexcept {
  return match_prefix_row(name, std::span<const FieldRule>(kFields));
}

bool in_alphabet(const FieldRule& rule, std::string_view value) noexcept {
  return value.find_first_not_of(rule.alphabet) == std::string_view::npos;
}

std::int32_t valid_fx_rate() noexcept {
  for (const FieldRule& rule : kFields)
    if (value_of(rule).size() != rule.width) return apBADRECORD;
  return tpSUCCESS;
}

std::int32_t set_fx_data(std::int32_t field, const char* valueArg) {
  if (field == AP_FX_CLEAR) {
    fxState.record = {};
    return tpSUCCESS;
  }
  if (field == AP_FX_VALIDATE) return valid_fx_rate();
  const FieldRule* rule = field_rule(field);
  if (rule == nullptr) return apBADFIELD;
  if (valueArg == nullptr) return bad_argument("apSetFXData", "NULL value");
  const std::string_view value = bounded_view(valueArg, rule->width + 1);
  if (value.size() != rule->width) return apBADVALUE;
  // The flag is stored only when it is one of its two letters; the other fields keep what was
  // copied even when a character is refused, as callers of this record have always seen it.
  const bool allowed = in_alphabet(*rule, value);
  if (!allowed && field == AP_FX_INCURRFLAG) return apBADVALUE;
  copy_bounded(rule->member(fxState.record), value);
  return allowed ? tpSUCCESS : apBADVALUE;
}

std::int32_t get_fx_data(std::int32_t field, char* buffer) {
  if (buffer == nullptr) return bad_argument("apGetFXData", "NULL buffer");
  const FieldRule* rule = field_rule(field);
  buffer[0] = '\0';
  if (rule == nullptr) return apBADFIELD;
  copy_bounded(std::span<char>(buffer, rule->width + 1), value_of(*rule));
  return tpSUCCESS;
}

std::int32_t store_fx_key(const char* key) {
  constexpr char tag[] = "apSetFXKey";
  if (key == nullptr) return bad_argument(tag, "NULL key");
  const std::string_view text = bounded_view(key, sizeof fxState.fxKey);
  if (!fits(fxState.fxKey, text)) return bad_argument(tag, "key longer than 40 characters");
  copy_bounded(fxState.fxKey, text);
  return tpSUCCESS;
}

std::int32_t write_fx_body(std::int32_t format, std::int32_t size, char* buffer) {
  constexpr char tag[] = "apFormatFXRate";
  if (buffer == nullptr) return bad_argument(tag, "NULL buffer");
  if (size < 1) return bad_argument(tag, "size below 1");
  if (format != AP_FX_FORMAT_XML) return tpFAILURE;
  dmStartFormat(size, kMessageName);
  int put = 0;
  for (const DescriptorEntry& entry : fxState.descriptors) {
    if (entry.name[0] == '\0') continue;  // the table's unused entries
    // Record fields are always terminated inside their width: they are written only by bounded copies.
    if (const FieldRule* rule = field_named(field_view(entry.name))) {
      dmPutNextField(entry.name, rule->member(fxState.record).data());
      ++put;
    }
  }
  if (put == 0) {
    // Without field names the rate would travel as an empty message and be lost to its reader.
    dmEndFormat(buffer, kMessageName);
    buffer[0] = '\0';
    log_f(tag, kError, 0, "No FX rate field named in the descriptor table");
    return tpFAILURE;
  }
  if (const std::int32_t status = dmEndFormat(buffer, kMessageName); status != DM_SUCCESS) {
    // An empty body would only be refused later by the send; say why here.
    log_f(tag, kError, 0, "FX rate body does not fit %ld bytes:[%ld] %s", long{size}, long{status}, dmLastError());
    buffer[0] = '\0';
    return tpFAILURE;
  }
  return tpSUCCESS;
}

// Why a received value cannot be a field of the record, if it cannot: the parse takes what the
// setter takes, so a rate is never cut into another rate. An empty value leaves the field empty,
// as a sender's unset field travels.
BodyRefusal refuse_value(const FieldRule& rule, std::string_view value) {
  if (value.empty() || (value.size() == rule.width && in_alphabet(rule, value))) return std::nullopt;
  return "Field [" + std::string(rule.word) + "] is not " + std::to_string(rule.width) +
         " characters of \"" + std::string(rule.alphabet) + "\"";
}

std::int32_t parse_fx_rate(const char* body) {
  constexpr char tag[] = "apParseFXRate";
  if (body == nullptr) return bad_argument(tag, "NULL body");
  // Whatever happens, the record never keeps the rate read before.
  fxState.record = {};
  char format[sizeof(vxHeader::vxMsgFormat) + 1] = {};
  tpGetHdrMsgFormat(format, 0, 0, 0);
  if (!begins_with(format, "XML")) {
    log_text(tag, kError, 0, "Body not parsed: the header does not name the format XML");
    return tpFAILURE;
  }
  FxRecord record{};
  bool badValue = false;
  SeenFields seen(std::size(kFields));
  const BodyRefusal refused = read_body_fields(body, [&](std::string_view name, std::string_view value, bool in_group) {
    const FieldRule* rule = field_named(name);
    if (rule == nullptr) return BodyRefusal{};
    // A rate has no groups: each field once, directly in the message.
    if (BodyRefusal why = misplaced(name, in_group, false)) return why;
    if (BodyRefusal why = seen.mark(static_cast<std::size_t>(rule - std::begin(kFields)), rule->word)) return why;
    BodyRefusal why = refuse_value(*rule, value);
    if (why) badValue = true;
    else copy_bounded(rule->member(record), value);
    return why;
  });
  if (refused) {
    log_f(tag, kError, 0, "Body refused: %s", refused->c_str());
    return badValue ? apBADVALUE : tpFAILURE;
  }
  fxState.record = record;
  return tpSUCCESS;
}

}  // namespace

std::int32_t set_fx_key(const char* key) noexcept {
  return guarded("apSetFXKey", [&] { return store_fx_key(key); });
}

std::int32_t format_fx_rate(std::int32_t format, std::int32_t size, char* buffer) noexcept {
  return guarded("apFormatFXRate", [&] { return write_fx_body(format, size, buffer); });
}

}  // namespace vxlink::quotefeed

using namespace vxlink::quotefeed;

extern "C" QUOTEFEED_API int32_t apSetFXData(int32_t field, const char* value) {
  return guarded("apSetFXData", [&] { return set_fx_data(field, value); });
}

extern "C" QUOTEFEED_API int32_t apGetFXData(int32_t field, char* buffer) {
  return guarded("apGetFXData", [&] { return get_fx_data(field, buffer); });
}

extern "C" QUOTEFEED_API int32_t apValidFXRate(void) { return valid_fx_rate(); }

extern "C" QUOTEFEED_API int32_t apSetFXKey(const char* key) { return set_fx_key(key); }

extern "C" QUOTEFEED_API int32_t apFormatFXRate(int32_t format, int32_t size, char* buffer) {
  return format_fx_rate(format, size, buffer);
}

extern "C" QUOTEFEED_API int32_t apParseFXRate(const char* body) {
  return guarded("apParseFXRate", [&] { return parse_fx_rate(body); });
}
