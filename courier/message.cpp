/*
 * Copies header and body into one message, and splits a message into views that stay valid only as
 * long as its buffer.
 */
#include "courier/message.hpp"

#include <cstring>

namespace vxlink::courier {

static_assert(sizeof(vxHeader) == VX_HEADER_SIZE);

std::optional<std::size_t> assemble_message(std::span<char> buffer, const vxHeader& header,
                                            std::span<const char> body) noexcept {
  // The size test comes first because the unsigned subtraction would wrap round for a buffer
  // shorter than the header.
  if (buffer.size() < VX_HEADER_SIZE || body.size() > buffer.size() - VX_HEADER_SIZE) return std::nullopt;
  std::memcpy(buffer.data(), &header, VX_HEADER_SIZE);
  if (!body.empty()) std::memcpy(buffer.data() + VX_HEADER_SIZE, body.data(), body.size());
  return VX_HEADER_SIZE + body.size();
}

std::optional<MessageParts> split_message(std::span<const char> message) noexcept {
  if (message.size() < VX_HEADER_SIZE) return std::nullopt;
  return MessageParts{message.first<VX_HEADER_SIZE>(), message.subspan(VX_HEADER_SIZE)};
}

}  // namespace vxlink::courier
