/*
 * Finds the dead-letter header at the front of a message body and renders it as one line of text
 * for an operator.
 */
#include "tools/mqadmin/moved.hpp"

#include "tools/mqadmin/text.hpp"

#include "mqi/core/client_made.hpp"
#include "mqi/core/dead_letter.hpp"
#include "mqi/core/reasons.hpp"

#include <span>

namespace vxlink::mqadmin {

std::optional<MQDLH> dead_letter_of(const MQMD& md, std::string_view body) {
  return mqi::dead_letter_header(md, std::as_bytes(std::span(body.data(), body.size())));
}

std::string describe_dead_letter(const MQDLH& h) {
  // The header's names are fixed-length character arrays, so each goes in with its sizeof as the
  // bound.
  const auto text = [](const char* p, std::size_t n) { return quoted(field_text(p, n)); };
  const std::string moved = iso_time(mqi::stamp_time_ms(h.PutDate, h.PutTime));
  // A put date and time that yield no text show as MOVED(UNKNOWN).
  return "DEADLETTER(QUEUE(" + text(h.DestQName, sizeof h.DestQName) + ") QMGR(" +
         text(h.DestQMgrName, sizeof h.DestQMgrName) + ") REASON(" + std::to_string(h.Reason) + ") TEXT(" +
         quoted(mqi::reason_text(h.Reason)) + ") MOVED(" + (moved.empty() ? "UNKNOWN" : moved) + ") BY(" +
         text(h.PutApplName, sizeof h.PutApplName) + "))";
}

}  // namespace vxlink::mqadmin
