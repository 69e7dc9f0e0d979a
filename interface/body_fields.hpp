// Reading a received body field by field through the record mapping, for the interface parsers.
// The mapping is all or nothing: a body it refuses delivers no field, and that refusal is told
// apart here from a body that simply ends. Header-only: only libraries that link the mapping use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Starts the parse of body and hands every delivered field to take(name, value), which returns a
// refusal to stop the walk. Returns the first refusal, the mapping's or take's; the fields taken
// before a refusal are the caller's to drop.
template <typename Take>
BodyRefusal read_body_fields(const char* body, Take&& take) {
  if (dmStartParse(body) != DM_SUCCESS || dmParseMsg() != DM_SUCCESS) return std::string(dmLastError());
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  std::int32_t status = DM_SUCCESS;
  while ((status = dmGetNextField(state, name, value)) == DM_SUCCESS)
    if (BodyRefusal refused = take(std::string_view(name), std::string_view(value))) return refused;
  if (status != DM_NOMORE) return std::string(dmLastError());
  return std::nullopt;
}

}  // namespace vxlink
