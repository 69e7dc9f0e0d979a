/*
 * Checks field names byte by byte against fixed ASCII ranges, and message names against
 * kMessageNames as whole, case-sensitive matches.
 */
#include "limits.hpp"

#include <algorithm>

namespace vxlink::fieldmap {
namespace {

constexpr bool is_letter(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool is_name_byte(unsigned char c) noexcept {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool is_message_name(std::string_view name) noexcept {
  return std::find(kMessageNames.begin(), kMessageNames.end(), name) != kMessageNames.end();
}

bool is_name(std::string_view name) noexcept {
  // The empty test comes first because front() needs a byte; "1a" fails here, while "a1" goes on
  // to the full check.
  if (name.empty() || !is_letter(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_name_byte(static_cast<unsigned char>(c)); });
}

}  // namespace vxlink::fieldmap
