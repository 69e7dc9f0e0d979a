// The wire layout of every message: the 86 bytes of the application header, then the body, with
// no terminator, padding or length prefix.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "courier.h"

namespace vxlink::courier {

// Writes header and body into buffer. Returns the message length, or nullopt (buffer untouched)
// when header and body do not fit.
std::optional<std::size_t> assemble_message(std::span<char> buffer, const vxHeader& header,
                                            std::span<const char> body) noexcept;

struct MessageParts {
  std::span<const char, VX_HEADER_SIZE> header;
  std::span<const char> body;
};
// Splits a received message; nullopt when it is shorter than the header.
std::optional<MessageParts> split_message(std::span<const char> message) noexcept;

}  // namespace vxlink::courier
