// The outgoing and incoming application headers of the connection record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vxlink::courier {

// Stores text in a header field. A text as long as the field fills it without a terminator;
// a shorter one is terminated and the bytes after the terminator keep what they held. Returns
// false, leaving the field unchanged, when the text is longer than the field.
bool store_header_text(std::span<char> field, std::string_view text) noexcept;

// Resets the outgoing header: version "02.00", interface "API02.00", interface version "02.00",
// key "00000", and the given message format and format version.
void reset_out_header(std::string_view format, std::string_view formatVersion) noexcept;

// What tpGetConfType reports: the confirmation flag of the last read; nothing for a vendor
// without one.
std::optional<std::int32_t> confirmation_type() noexcept;

// Empties every field of the incoming header but the key.
void clear_in_header() noexcept;

}  // namespace vxlink::courier
