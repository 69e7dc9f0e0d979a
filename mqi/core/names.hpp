// Names of queues and queue managers: at most 48 characters of letters, digits and . / _ %
// (queue managers: no '/', since the name is a directory of the store).
#pragma once

#include <string_view>

namespace vxlink::mqi {

inline constexpr std::size_t kMaxNameLength = 48;

bool valid_queue_name(std::string_view name) noexcept;
bool valid_qmgr_name(std::string_view name) noexcept;

// A pattern is a name, or a generic name whose final '*' stands for any ending ("*" for all).
bool matches_pattern(std::string_view name, std::string_view pattern) noexcept;
bool valid_pattern(std::string_view pattern) noexcept;

// The name in a fixed 48-byte field: up to its terminator, trailing blanks dropped.
std::string_view name_in_field(const char (&field)[kMaxNameLength]) noexcept;

}  // namespace vxlink::mqi
