// The monitor's HTTP/1.1 on buffers, apart from any socket: the head of a request parsed from the
// bytes received so far, and a response written out. Only what a metrics endpoint and its page
// need: GET and HEAD, no request body, no ranges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::monitor::http {

inline constexpr std::size_t kMaxHead = 8192;   // request line and headers, CRLF CRLF included
inline constexpr std::size_t kMaxHeaders = 64;  // header lines of one request

struct Request {
  std::string_view method, target, version;  // views into the buffer parsed
  std::string_view host;                      // empty: no Host header
  bool keep_alive = true;                     // false: HTTP/1.0 or "Connection: close"
  std::size_t head_length = 0;                // bytes of the head, up to its blank line
};

struct Parsed {
  enum State { incomplete, complete, bad } state = incomplete;
  int status = 0;           // for bad: 400, 405, 413, 431 or 505
  std::string_view why;     // for bad: a short text of what was wrong (a literal)
  Request request;
};

// Parses the head at the start of `received`. Incomplete while no blank line ended it and it is
// still within kMaxHead; bad for a malformed request line or header, a head beyond kMaxHead or
// kMaxHeaders (431), a method other than GET or HEAD (405), a body announced (413), a version
// other than HTTP/1.0 or 1.1 (505), or a Host header given twice (400).
Parsed parse_head(std::string_view received);

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the standard ones
  bool close = false;                                        // the connection ends after it
  std::string_view why;                                      // a refusal: what was wrong (a literal)
};

// The response as bytes: status line, Content-Type, Content-Length, the extra headers,
// Connection, then the body unless `head_only`.
std::string serialize(const Response& response, bool head_only);

}  // namespace vxlink::monitor::http
