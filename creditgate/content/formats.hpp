// Turning a record into a message body through the record mapping: a walk over the slots of a
// descriptor table that puts, for each slot whose name begins with a recognised word, the record
// field that word stands for. The request, response and facility formats are this walk with
// their own word lists.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "creditgate/content/descriptors.hpp"
#include "creditgate/content/fields.hpp"
#include "creditgate/log.hpp"
#include "common/prefix.hpp"

namespace vxlink::creditgate {

// A word a format recognises in a descriptor slot, and the record field it puts (the field of the
// same name unless told otherwise).
struct Recognised {
  std::string_view word;
  std::string_view field = {};
  std::string_view field_name() const noexcept { return field.empty() ? word : field; }
};

// Kinds of the mandatory-field check: 1 to 5 are the credit requests, whose source, branch,
// request id and transaction type must be set; the other kinds check nothing.
enum CheckKind : std::int32_t {
  kCheckFacQuery = 1, kCheckCRIssue, kCheckCRAmend, kCheckCRActivate, kCheckCRDelete,
  kCheckQueryResp, kCheckTranResp, kCheckFacility,
};

// Returns tpSUCCESS or apEMPTYFIELD (the empty field is logged under tag).
std::int32_t check_req_fields(std::int32_t kind, const char* tag);

// The field that a slot name puts: the first word the name begins with, looked up in table.
template <typename Record>
const Field* recognise(std::string_view slotName, std::span<const Recognised> words, const FieldTable<Record>& table) {
  const Recognised* r = match_prefix_row(slotName, words);
  return r ? table.by_name(r->field_name()) : nullptr;
}

// Puts one field (slot name, value) into the message being built; a refusal is logged.
void put_field(const char* tag, const LimFieldDesc& slot, std::span<const char> value);

// Starts a message: checks the format code and the output buffer. Returns tpSUCCESS, tpFAILURE
// for a code other than LIM_FORMAT_XML, tpBADPARAM for a NULL out or a size below 1.
std::int32_t start_format(const char* tag, std::string_view message, std::int32_t format, const char* out,
                          std::int32_t size);
// Ends the message into out. Returns tpSUCCESS, or tpMSGTOOLARGE when it did not fit (out then
// holds the empty text), or tpFAILURE.
std::int32_t end_format(const char* tag, std::string_view message, char* out);

// A whole format of one record: check, start, walk of every slot of the table in order, end.
struct FormatSpec {
  const char* tag;
  std::int32_t check;
  std::string_view message;
  DescTable table;
  std::span<const Recognised> words;
  bool logsSlots;  // "Setting field [name]" for every slot
};

template <typename Record>
std::int32_t format_record(const FormatSpec& layout, const FieldTable<Record>& table, const Record& record,
                           std::int32_t format, char* out, std::int32_t size) {
  if (const std::int32_t status = check_req_fields(layout.check, layout.tag); status != tpSUCCESS) return status;
  if (const std::int32_t status = start_format(layout.tag, layout.message, format, out, size); status != tpSUCCESS)
    return status;
  for (const LimFieldDesc& slot : descriptor_slots(layout.table)) {
    if (layout.logsSlots) log_f(layout.tag, kInfo, 1, "Setting field [%s]", slot.name);
    if (const Field* f = recognise(slot_name(slot), layout.words, table))
      put_field(layout.tag, slot, FieldTable<Record>::member(record, *f));
  }
  return end_format(layout.tag, layout.message, out);
}

// The request and response formats of the exported apbsFormat* functions, each inside the
// boundary of its export (its tag, lines and statuses); the operations format through them.
std::int32_t format_fac_query(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_cr_issue(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_cr_amend(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_cr_activate(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_cr_delete(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_tran_response(std::int32_t format, char* out, std::int32_t size) noexcept;
std::int32_t format_query_response(std::int32_t format, char* out, std::int32_t size) noexcept;

// The facility formats (the facility operations call them): statuses as the request formats,
// without apEMPTYFIELD. Callers pass LIM_FORMAT_XML, a LIM_MSG_SIZE buffer and its size.
std::int32_t format_fac_iss(std::int32_t format, char* out, std::int32_t size);
std::int32_t format_fac_amd(std::int32_t format, char* out, std::int32_t size);
std::int32_t format_ibs_fac_iss(std::int32_t format, char* out, std::int32_t size);
std::int32_t format_ibs_fac_out(std::int32_t format, char* out, std::int32_t size);

}  // namespace vxlink::creditgate
