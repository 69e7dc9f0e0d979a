// What the messaging functions share about talking to the queue manager: the codes of the last
// call kept in the connection record, the reason-to-status tables, and the fixed-width text fields
// of the queue-manager records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "courier/conn_record.hpp"
#include "mqi.h"

namespace vxlink::courier {

// The completion and reason codes of the last queue-manager call live in the record; every call
// writes them there.
inline MQLONG* cc() noexcept { return &tpConn.completionCode; }
inline MQLONG* rc() noexcept { return &tpConn.reasonCode; }

// A put, commit or backout failed when both codes are nonzero (a warning with a reason is not a
// failure, nor a failure without one).
inline bool call_failed() noexcept { return tpConn.completionCode != 0 && tpConn.reasonCode != 0; }

// Status of a failed put or reply: buffer and length refusals, a broken connection and resource
// problems are told apart; every other reason is a plain failure.
std::int32_t put_failure_status(MQLONG reason) noexcept;

// Status and log text of a failed get. Reason 0 and 2033 mean that nothing was there (tpNOMSG,
// no text).
struct GetFailure {
  std::int32_t status;
  const char* text;  // nullptr for tpNOMSG
  bool showsReason;  // the reason follows the text as "[reason]"
};
GetFailure get_failure(MQLONG reason) noexcept;

// A text field of a queue-manager record: up to its NUL or its width, trailing blanks dropped.
std::string_view mq_text(std::span<const char> field) noexcept;
// Fills a fixed queue-manager field with text, cut to the width and zero-padded.
void set_mq_text(std::span<char> field, std::string_view text) noexcept;

// Commits the unit of work of the connection. Returns false when the commit failed.
bool commit_unit_of_work() noexcept;

// Backs out the unit of work of the connection: tpSUCCESS, or tpFAILURE when the backout failed.
std::int32_t back_out() noexcept;

// Whether the slot number names an entry of the queue table.
inline bool valid_slot(std::int32_t slot) noexcept { return slot >= 0 && slot < kQueueSlots; }

}  // namespace vxlink::courier
