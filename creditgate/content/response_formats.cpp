// The response formats of the limit server: a transaction response (the request's answer), and
// a facility-query response whose facility rows follow its header fields as repeated groups.
#include <cstdio>
#include <string>

#include "common/bounded.hpp"
#include "creditgate/content/formats.hpp"
#include "creditgate/content/records.hpp"
#include "creditgate.h"
#include "fieldmap.h"
#include "creditgate/log.hpp"
#include "common/prefix.hpp"

namespace vxlink::creditgate {
namespace {

constexpr Recognised kTranRespWords[] = {
    {"RSSOURCE"}, {"RSBRANCH"},  {"RSREQUESTID"}, {"RSTRANTYP"}, {"RSDATE"},       {"RSTIME"},
    {"RSSTATE"},  {"RSREJREAS"}, {"RSEXPREAS"},   {"RSMSGTEXT"}, {"RSEXTERNALID"}, {"RSDUPLICATE"},
};

constexpr FormatSpec kTranResp{"apbsFormatTranResp", kCheckTranResp, "LIMIT", DescTable::tResp, kTranRespWords, false};

constexpr const char* kQueryTag = "apbsFormatQueryResp";

// Header fields of a query response, always put.
constexpr Recognised kQueryHeadWords[] = {
    {"RSSOURCE"}, {"RSBRANCH"}, {"RSREQUESTID"}, {"RSTRANTYP"}, {"RSDATE"}, {"RSTIME"}, {"RSRESPREQ"}, {"RSBORROWER"},
};
// Fields of one facility row; RSROWNUM, which opens the row, is handled apart.
constexpr Recognised kQueryRowWords[] = {
    {"RSFACILITYID"},  {"RSFACILITYNO"},  {"RSNOBRANCH"},    {"RSFACGBLCURR"},     {"RSFACGBLAMT"},
    {"RSFACCURR"},     {"RSFACCOMMAVAIL"}, {"RSFACAVAIL"},   {"RSFACPENDAVAIL"},   {"RSFACOUTSTANDING"},
    {"RSFACISSDATE"},  {"RSFACEXPDATE"},  {"RSBORREFFDATE"}, {"RSBORREXPDATE"},    {"RSPARTICIPATED"},
    {"RSRISKTYPE"},    {"RSRISKAVAIL"},   {"RSRISKPEND"},    {"RSBANKAMT"},        {"RSHOSTAMT"},
};
constexpr std::string_view kRowNumber = "RSROWNUM";

bool no_rows(const LimResponse& response) { return response.RSNUMROWS[0] == 'X'; }

bool is_row_name(std::string_view name) {
  return begins_with(name, kRowNumber) || match_prefix_row(name, std::span<const Recognised>(kQueryRowWords));
}

bool is_response_name(std::string_view name) {
  if (match_prefix_row(name, std::span<const Recognised>(kQueryHeadWords))) return true;
  for (std::string_view word : {"RSSTATE", "RSREJREAS", "RSNUMROWS"})
    if (begins_with(name, word)) return true;
  return false;
}

// Puts a header slot of the query response. RSSTATE travels only in an answer without rows,
// RSNUMROWS only in one with rows.
void put_head(const LimFieldDesc& slot, const LimResponse& response) {
  const std::string_view name = slot_name(slot);
  if (const Field* f = recognise(name, kQueryHeadWords, kResponseFields)) {
    put_field(kQueryTag, slot, FieldTable<LimResponse>::member(response, *f));
  } else if (begins_with(name, "RSSTATE")) {
    if (no_rows(response)) put_field(kQueryTag, slot, response.RSSTATE);
  } else if (begins_with(name, "RSREJREAS")) {
    put_field(kQueryTag, slot, response.RSREJREAS);
  } else if (begins_with(name, "RSNUMROWS")) {
    if (!no_rows(response)) put_field(kQueryTag, slot, response.RSNUMROWS);
  }
}

void group_call(const char* what, std::int32_t status, const std::string& id) {
  if (status != DM_SUCCESS)
    log_f(kQueryTag, kError, 0, "%s [%s] refused, returned:[%ld] %s", what, id.c_str(), static_cast<long>(status),
          dmLastError());
}

// The declared rows as groups, each with the row slots of the block in descriptor order. A slot
// of the block that names no row field is skipped. Every group is opened and closed, also for a
// declared row that was never started (it gets its number as identifier).
void put_rows(std::span<const LimFieldDesc> slots, std::size_t first, std::size_t end, const LimResponse& response) {
  int count = response.declaredRows;
  if (count > kMaxRows) {
    log_f(kQueryTag, kWarning, 1, "Declared row count %d cut to %d", count, kMaxRows);
    count = kMaxRows;
  }
  const std::string after = end < slots.size() ? std::string(slot_name(slots[end])) : std::string();
  for (int j = 1; j <= count; ++j) {
    const LimRow& row = response.rows[j];
    std::string id(field_view(row.RSROWNUM));
    if (id.empty()) {
      char number[16];
      std::snprintf(number, sizeof number, "F%03d", j);
      id = number;
    }
    group_call("Group", dmStartGroup(id.c_str()), id);
    for (std::size_t k = first; k < end; ++k) {
      const std::string_view name = slot_name(slots[k]);
      if (begins_with(name, kRowNumber)) {
        put_field(kQueryTag, slots[k], std::span<const char>(id.c_str(), id.size() + 1));
      } else if (const Field* f = recognise(name, kQueryRowWords, kRowFields)) {
        put_field(kQueryTag, slots[k], FieldTable<LimRow>::member(row, *f));
      }
    }
    log_f(kQueryTag, kInfo, 1, "Field Name not found [%ld] [%s]", static_cast<long>(end), after.c_str());
    group_call("End of group", dmEndGroup(id.c_str()), id);
  }
}

// The slots of the table in order: header slots as they come, and one row block that starts at
// the first row name and ends after the last row name before the next header name.
std::int32_t format_query(std::int32_t format, char* out, std::int32_t size) {
  if (const std::int32_t status = check_req_fields(kCheckQueryResp, kQueryTag); status != tpSUCCESS) return status;
  if (const std::int32_t status = start_format(kQueryTag, "LIMIT", format, out, size); status != tpSUCCESS)
    return status;
  const LimResponse& response = records.response;
  const std::span<const LimFieldDesc> slots = descriptor_slots(DescTable::qResp);
  bool rowsPut = false;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::string_view name = slot_name(slots[i]);
    if (is_response_name(name)) {
      put_head(slots[i], response);
    } else if (is_row_name(name) && !rowsPut) {
      std::size_t end = i + 1;
      for (std::size_t k = i + 1; k < slots.size() && !is_response_name(slot_name(slots[k])); ++k)
        if (is_row_name(slot_name(slots[k]))) end = k + 1;
      put_rows(slots, i, end, response);
      rowsPut = true;
      i = end - 1;
    }
  }
  return end_format(kQueryTag, "LIMIT", out);
}

}  // namespace

std::int32_t format_tran_response(std::int32_t format, char* out, std::int32_t size) noexcept {
  return guarded(kTranResp.tag,
                 [&] { return format_record(kTranResp, kResponseFields, records.response, format, out, size); });
}

std::int32_t format_query_response(std::int32_t format, char* out, std::int32_t size) noexcept {
  return guarded(kQueryTag, [&] { return format_query(format, out, size); });
}

}  // namespace vxlink::creditgate

using namespace vxlink::creditgate;

extern "C" CREDITGATE_API int32_t apbsFormatTranResp(int32_t format, char* out, int32_t size) {
  return format_tran_response(format, out, size);
}

extern "C" CREDITGATE_API int32_t apbsFormatQueryResp(int32_t format, char* out, int32_t size) {
  return format_query_response(format, out, size);
}
