/*
 * Wraps a message body in a dead-letter header and takes it off again. Wrapping saves the
 * descriptor's Format, Encoding and CodedCharSetId in the header and then sets Format to say a
 * header leads the body; unwrapping copies the three back and cuts the header off. Every function
 * looks at md.Format first, so a descriptor and its body must be kept in step.
 */
#include "mqi/core/dead_letter.hpp"

#include "mqi/core/client_made.hpp"

#include <algorithm>
#include <cstring>

namespace vxlink::mqi {
namespace {

constexpr char kStrucId[] = MQDLH_STRUC_ID;

bool says_header(const MQMD& md) noexcept {
  return std::memcmp(md.Format, MQFMT_DEAD_LETTER_HEADER, sizeof md.Format) == 0;
}

// `text` blank-padded into a fixed field; the names given here were checked as names, and a
// longer text would be a fault of the caller.
template <std::size_t N>
void set_text(MQCHAR (&field)[N], std::string_view text) noexcept {
  // Blanks first, then the text over them: a name as long as the field leaves no terminator, so a
  // reader must stop at N.
  std::memset(field, ' ', N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

std::string with_dead_letter_header(MQMD& md, std::span<const std::byte> body, std::string_view queue,
                                    std::string_view qmgr, MQLONG reason) {
  std::string moved;
  if (says_header(md)) {
    moved.assign(reinterpret_cast<const char*>(body.data()), body.size());
    return moved;
  }
  MQDLH h{};
  std::memcpy(h.StrucId, kStrucId, sizeof h.StrucId);
  h.Version = MQDLH_VERSION_1;
  h.Reason = reason;
  set_text(h.DestQName, queue);
  set_text(h.DestQMgrName, qmgr);
  h.Encoding = md.Encoding;
  h.CodedCharSetId = md.CodedCharSetId;
  // Must come before md.Format is overwritten below, or the header would name itself as the format
  // of what follows it.
  std::memcpy(h.Format, md.Format, sizeof h.Format);
  stamp_program_and_time(h.PutApplName, h.PutApplType, h.PutDate, h.PutTime);
  std::memcpy(md.Format, MQFMT_DEAD_LETTER_HEADER, sizeof md.Format);
  moved.reserve(sizeof h + body.size());
  moved.append(reinterpret_cast<const char*>(&h), sizeof h);
  moved.append(reinterpret_cast<const char*>(body.data()), body.size());
  return moved;
}

std::optional<MQDLH> dead_letter_header(const MQMD& md, std::span<const std::byte> body) noexcept {
  MQDLH h;
  // The length is checked before the copy, so a short body is not read past its end.
  if (!says_header(md) || body.size() < sizeof h) return std::nullopt;
  // Copied out rather than cast, as the bytes need not be aligned for an MQDLH.
  std::memcpy(&h, body.data(), sizeof h);
  if (std::memcmp(h.StrucId, kStrucId, sizeof h.StrucId) != 0 || h.Version != MQDLH_VERSION_1) return std::nullopt;
  return h;
}

bool take_off_dead_letter_header(MQMD& md, std::string& body) {
  const std::optional<MQDLH> h = dead_letter_header(md, std::as_bytes(std::span(body)));
  if (!h) return false;
  md.Encoding = h->Encoding;
  md.CodedCharSetId = h->CodedCharSetId;
  std::memcpy(md.Format, h->Format, sizeof md.Format);
  body.erase(0, sizeof *h);
  return true;
}

}  // namespace vxlink::mqi
