/*
 * Accepts a message name only on an exact, case-sensitive match with kMessageNames.
 */
#include "fieldmap/shared_rules.hpp"

#include <algorithm>

namespace vxlink::fieldmap {

bool is_message_name(std::string_view name) noexcept {
  return std::find(kMessageNames.begin(), kMessageNames.end(), name) != kMessageNames.end();
}

}  // namespace vxlink::fieldmap
