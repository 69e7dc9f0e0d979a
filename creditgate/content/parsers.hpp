// The parses of a limit request and a limit response that the server and client operations run on
// what they read.
#pragma once

#include <cstdint>

namespace vxlink::creditgate {

// As apbsParseLimitReq and apbsParseLimitResp, inside the boundary of each (its tag, lines and
// statuses): the body into the request record, or into the response record and its rows.
std::int32_t parse_limit_request(const char* body) noexcept;
std::int32_t parse_limit_response(const char* body) noexcept;

}  // namespace vxlink::creditgate
