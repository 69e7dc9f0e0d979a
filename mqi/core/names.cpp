/*
 * Checks names and patterns against a fixed character set and length, and reads names out of fixed
 * fields as views into the caller's storage, which must outlive them.
 */
#include "mqi/core/names.hpp"

#include "common/bounded.hpp"
#include "common/prefix.hpp"

namespace vxlink::mqi {
namespace {

bool valid_name(std::string_view name, bool allow_slash) noexcept {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '%' || (allow_slash && c == '/');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool valid_queue_name(std::string_view name) noexcept { return valid_name(name, true); }
bool valid_qmgr_name(std::string_view name) noexcept {
  // Both pass the character test, but as directories they mean the current one and its parent.
  return valid_name(name, false) && name != "." && name != "..";
}

// Without a final star the pattern must equal the name: APP.* matches APP.IN, while APP matches
// only APP.
bool matches_pattern(std::string_view name, std::string_view pattern) noexcept {
  if (!pattern.empty() && pattern.back() == '*')
    return begins_with(name, pattern.substr(0, pattern.size() - 1));
  return name == pattern;
}

bool valid_pattern(std::string_view pattern) noexcept {
  // The star is not counted in the length, so 48 characters plus the star still pass. A star
  // elsewhere fails the name check.
  return valid_queue_name(pattern) ||
         (pattern.ends_with('*') && (pattern.size() == 1 || valid_queue_name(pattern.substr(0, pattern.size() - 1))));
}

std::string_view name_in_field(const char (&field)[kMaxNameLength]) noexcept {
  std::string_view name = field_view(field);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace vxlink::mqi
