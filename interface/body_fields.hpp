// Reading a received body field by field through the record mapping, for the interface parsers.
// The mapping is all or nothing: a body it refuses delivers no field, and that refusal is told
// apart here from a body that simply ends. Header-only: only libraries that link the mapping use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fieldmap.h"

namespace vxlink {

// Why a body was not read; empty when every field was delivered.
using BodyRefusal = std::optional<std::string>;

// A value is text of its field: no control byte but the tab, and no more characters than the
// field holds. Control bytes are refused because values end up in log lines and answers that
// other programs read line by line.
constexpr bool has_control_byte(std::string_view value) noexcept {
  for (const char c : value)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

// The words one scope of a body (the message, or one group) gave already: a field named twice
// is a second answer to one question, and the body is refused rather than one of them chosen.
class SeenFields {
 public:
  explicit SeenFields(std::size_t words) : seen_(words, false) {}
  // A refusal when word `index` (of the parser's words) came before in this scope; marks it.
  BodyRefusal mark(std::size_t index, std::string_view name) {
    if (!seen_.at(index)) {
      seen_[index] = true;
      return std::nullopt;
    }
    return "Field [" + std::string(name.substr(0, 60)) + "] given twice";
  }
  // A new scope (the next group).
  void clear() { std::fill(seen_.begin(), seen_.end(), false); }

 private:
  std::vector<bool> seen_;
};

// A refusal for a field found inside a group where it belongs directly in the message, or the
// other way round: a field one level off is not the field the message means.
inline BodyRefusal misplaced(std::string_view name, bool in_group, bool belongs_in_group) {
  if (in_group == belongs_in_group) return std::nullopt;
  return "Field [" + std::string(name.substr(0, 60)) + "] " +
         (in_group ? "inside a group, not at its place" : "outside the group it belongs to");
}

// Starts the parse of body and hands every delivered field to take(name, value, in_group), which
// returns a refusal to stop the walk; in_group tells a field inside a group from one directly in
// the message. Returns the first refusal, the mapping's or take's; the fields taken before a
// refusal are the caller's to drop.
template <typename Take>
BodyRefusal read_body_fields(const char* body, Take&& take) {
  if (dmStartParse(body) != DM_SUCCESS || dmParseMsg() != DM_SUCCESS) return std::string(dmLastError());
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  std::int32_t status = DM_SUCCESS;
  while ((status = dmGetNextField(state, name, value)) == DM_SUCCESS)
    if (BodyRefusal refused = take(std::string_view(name), std::string_view(value), dmLastFieldInGroup() != 0))
      return refused;
  if (status != DM_NOMORE) return std::string(dmLastError());
  return std::nullopt;
}

}  // namespace vxlink
