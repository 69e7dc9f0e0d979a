// Setting and reading record fields by number: one set and one get routine over the field tables,
// with the few numbers that act on the credit response as a whole (clear, next row, row cursor).
#include <cstdio>
#include <cstdlib>

#include "common/bounded.hpp"
#include "creditgate/content/fields.hpp"
#include "creditgate.h"
#include "creditgate/log.hpp"

namespace vxlink::creditgate {
namespace {

constexpr std::int32_t kPasswordField = LIM_RQOVERPSWRD;

// Stores a caller's text, read no further than the member's width.
std::int32_t store_text(std::span<char> member, const char* value, const char* tag) {
  if (value == nullptr) return bad_argument(tag, "value is NULL");
  // The last byte of a member is its terminator, so a member of 9 bytes takes 8 characters. A
  // longer value is cut and still gives tpSUCCESS.
  store_field(member, bounded_view(value, member.size() - 1));
  return tpSUCCESS;
}

// Setter of a facility record: its own numbers, and FAC_CLEAR for the whole record.
template <typename Record>
std::int32_t set_facility(const FieldTable<Record>& table, Record& record, std::int32_t number, const char* value,
                          const char* tag) {
  // Tested before value is looked at, so a clear succeeds with a NULL value too.
  if (number == FAC_CLEAR) {
    record = Record{};
    return tpSUCCESS;
  }
  const Field* f = table.by_set(number);
  return f ? store_text(FieldTable<Record>::member(record, *f), value, tag) : apBADFIELD;
}

// Getter of a facility record: the field's whole text, terminated at its width.
template <typename Record>
std::int32_t get_facility(const FieldTable<Record>& table, const Record& record, std::int32_t number, char* buffer,
                          const char* tag) {
  if (buffer == nullptr) return bad_argument(tag, "buffer is NULL");
  const Field* f = table.by_get(number);
  if (f == nullptr) {
    // A refused number leaves an empty string, so the caller cannot mistake earlier buffer content
    // for the field.
    buffer[0] = '\0';
    return apBADFIELD;
  }
  // There is no length parameter: the buffer must have room for the member's full size, terminator
  // included, because load_field fills the remainder with NULs even when the text is short.
  load_field(FieldTable<Record>::member(record, *f), std::span<char>(buffer, f->size));
  return tpSUCCESS;
}

// The declared row count of an RSNUMROWS text: 0 for "X", else its leading decimal number.
std::int32_t declared_rows(const char* text) {
  if (text[0] == 'X') return 0;
  // Parsing stops at the first character that is not a digit, so "012" gives 12 and a text without
  // a leading number gives 0.
  return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

// Starts the next response row and writes its label: from row 0 the first call moves to row 1 and
// stores "F001", the twelfth stores "F012". At the limit the cursor is parked on kRowSlots, which
// makes set_limit refuse later row fields; left on the last row, they would overwrite its data.
// Only LIM_CLEAR_RESPONSE brings the cursor back.
std::int32_t next_row() {
  int& row = records.currentRow;
  if (row >= kMaxRows) {
    row = kRowSlots;
    log_f("apbsSetLimitData", kError, 0, "Row limit of %d reached, no further row started", kMaxRows);
    return tpFAILURE;
  }
  ++row;
  char id[16];
  std::snprintf(id, sizeof id, "F%03d", row);
  copy_bounded(records.response.rows[row].RSROWNUM, id);
  return tpSUCCESS;
}

// Handles the control numbers first, without looking at value, then searches the request, response
// and row tables in that order; the first table that knows the number takes the value. A number
// found in none of them gives apBADFIELD.
std::int32_t set_limit(std::int32_t number, const char* value) {
  constexpr const char* kTag = "apbsSetLimitData";
  switch (number) {
    case LIM_CLEAR_RESPONSE:
      // Only the response and its write cursor start afresh; the request and the read cursor keep
      // their state.
      records.response = LimResponse{};
      records.currentRow = 0;
      return tpSUCCESS;
    case LIM_NO_CHANGE: return tpSUCCESS;
    case LIM_NEXT_ROW: return next_row();
    default: break;
  }
  if (const Field* f = kRequestFields.by_set(number)) return store_text(FieldTable<LimRequest>::member(records.request, *f), value, kTag);
  if (const Field* f = kResponseFields.by_set(number)) {
    const std::int32_t status = store_text(FieldTable<LimResponse>::member(records.response, *f), value, kTag);
    // declaredRows is derived from the stored text, after any cut to the member's width, so the
    // number and the text that the getter returns agree.
    if (status == tpSUCCESS && number == LIM_RSNUMROWS)
      records.response.declaredRows = declared_rows(records.response.RSNUMROWS);
    return status;
  }
  if (const Field* f = kRowFields.by_set(number)) {
    // Row fields go to the row of the write cursor, which is row 0 until the first LIM_NEXT_ROW.
    // The check keeps the index inside rows once next_row has parked the cursor.
    if (records.currentRow >= kRowSlots) {
      log_f(kTag, kError, 0, "Field number [%ld] refused: no row beyond %d", static_cast<long>(number), kMaxRows);
      return tpFAILURE;
    }
    return store_text(FieldTable<LimRow>::member(records.response.rows[records.currentRow], *f), value, kTag);
  }
  return apBADFIELD;
}

// The member a get number reads, or an empty span for a refused number. Moves the read cursor for
// LIM_RSNUMROWS and LIM_NEXT_READ_ROW; the cursor text of the latter goes into cursorText.
std::int32_t locate_get(std::int32_t number, std::span<const char>& member, char (&cursorText)[16]) {
  if (number == LIM_NEXT_READ_ROW) {
    // The cursor stops at kRowSlots, one past the last index, however often it is advanced. The
    // advance itself still succeeds there; it is the next read of a row field that fails.
    if (records.readRow < kRowSlots) ++records.readRow;
    std::snprintf(cursorText, sizeof cursorText, "%d", records.readRow);
    // The span points into the caller's array, since a local buffer here would be gone before
    // get_limit copies the text.
    member = cursorText;
    return tpSUCCESS;
  }
  if (const Field* f = kRequestFields.by_get(number)) {
    member = FieldTable<LimRequest>::member(records.request, *f);
    return tpSUCCESS;
  }
  if (const Field* f = kResponseFields.by_get(number)) {
    // Reading the row count rewinds the cursor to row 0, so the next LIM_NEXT_READ_ROW lands on
    // row 1.
    if (number == LIM_RSNUMROWS) records.readRow = 0;
    member = FieldTable<LimResponse>::member(records.response, *f);
    return tpSUCCESS;
  }
  if (const Field* f = kRowFields.by_get(number)) {
    // The number is valid but no row lies under the cursor, hence tpFAILURE and not apBADFIELD;
    // get_limit treats the two differently.
    if (records.readRow >= kRowSlots) return tpFAILURE;
    member = FieldTable<LimRow>::member(records.response.rows[records.readRow], *f);
    return tpSUCCESS;
  }
  return apBADFIELD;
}

std::int32_t get_limit(std::int32_t number, char* buffer, std::int32_t length) {
  constexpr const char* kTag = "apbsGetLimitData";
  if (buffer == nullptr) return bad_argument(kTag, "buffer is NULL");
  if (length < 1) return bad_argument(kTag, "buffer length below 1");
  log_f(kTag, kInfo, 1, "Getting field number [%ld]", static_cast<long>(number));
  std::span<const char> member;
  char cursorText[16] = {};
  const std::int32_t status = locate_get(number, member, cursorText);
  // An unknown number leaves the caller's buffer untouched, unlike get_facility, which empties it.
  // A read past the last row does empty it, below.
  if (status == apBADFIELD) return status;
  const std::span<char> out(buffer, static_cast<std::size_t>(length));
  if (status != tpSUCCESS) {
    load_field({}, out);
    log_f(kTag, kError, 0, "Field number [%ld] refused: the read cursor is past row %d", static_cast<long>(number),
          kMaxRows);
    return status;
  }
  // A short buffer cuts the text without an error: with length 4, "F001" arrives as "F00" and a
  // terminator.
  load_field(member, out);
  // The override password never reaches the log, and so never an alert.
  if (number != kPasswordField) log_f(kTag, kInfo, 1, "Returning the value [%s]", buffer);
  return tpSUCCESS;
}

}  // namespace
}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsSetLimitData(int32_t field, const char* value) {
  return guarded("apbsSetLimitData", [&] { return set_limit(field, value); });
}

// To walk the rows, a caller gets LIM_RSNUMROWS, then LIM_NEXT_READ_ROW before the fields of each
// row. The order matters because the cursor lives in records between calls.
extern "C" CREDITGATE_API int32_t apbsGetLimitData(int32_t field, char* buffer, int32_t length) {
  return guarded("apbsGetLimitData", [&] { return get_limit(field, buffer, length); });
}

extern "C" CREDITGATE_API int32_t apSetFacIssData(int32_t field, const char* value) {
  return guarded("apSetFacIssData",
                 [&] { return set_facility(kFacIssFields, records.facIss, field, value, "apSetFacIssData"); });
}

extern "C" CREDITGATE_API int32_t apSetFacAmdData(int32_t field, const char* value) {
  return guarded("apSetFacAmdData",
                 [&] { return set_facility(kFacAmdFields, records.facAmd, field, value, "apSetFacAmdData"); });
}

extern "C" CREDITGATE_API int32_t apSetIBSFacIssData(int32_t field, const char* value) {
  return guarded("apSetIBSFacIssData",
                 [&] { return set_facility(kIBSFacIssFields, records.ibsIss, field, value, "apSetIBSFacIssData"); });
}

extern "C" CREDITGATE_API int32_t apSetIBSFacOutData(int32_t field, const char* value) {
  return guarded("apSetIBSFacOutData",
                 [&] { return set_facility(kIBSFacOutFields, records.ibsOut, field, value, "apSetIBSFacOutData"); });
}

// Reads the same record that apSetFacIssData fills, so values come back as stored, cut to their
// width.
extern "C" CREDITGATE_API int32_t apGetFacIssData(int32_t field, char* buffer) {
  return guarded("apGetFacIssData",
                 [&] { return get_facility(kFacIssFields, records.facIss, field, buffer, "apGetFacIssData"); });
}

extern "C" CREDITGATE_API int32_t apGetFacAmdData(int32_t field, char* buffer) {
  return guarded("apGetFacAmdData",
                 [&] { return get_facility(kFacAmdFields, records.facAmd, field, buffer, "apGetFacAmdData"); });
}
