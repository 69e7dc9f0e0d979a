// Carrying limit messages over the transport: requests to a server's request queue, responses to
// the sender of the request read last, with the interface's header and its own statuses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vxlink::creditgate {

// The transport steps of the exported apbsSndLimitReq, apbsRcvLimitReq, apbsSndLimitResp and
// apbsRcvLimitResp, each inside the boundary of its export and with the same lines and statuses;
// the operations send and read through them. The texts are not NULL (the exports refuse NULL),
// and are read no further than the characters that count.
std::int32_t send_limit_request(const char* body, const char* queueType, const char* server,
                                const char* branch) noexcept;
std::int32_t receive_limit_request(char* buffer, const char* queueType, const char* server,
                                   const char* branch) noexcept;
std::int32_t send_limit_response(const char* body) noexcept;
std::int32_t receive_limit_response(char* buffer) noexcept;

// Replaces every '&' of text by a blank, in place (bodies are read by peers that take '&' for
// the start of a reference; the record mapping writes none of its own).
void strip_ampersands(std::span<char> text) noexcept;

// Builds the interface message key of the next message from the three texts, concatenated and
// cut to 40 characters (logged under tag when cut).
void set_message_key(const char* tag, std::string_view source, std::string_view branch, std::string_view requestId);

}  // namespace vxlink::creditgate
