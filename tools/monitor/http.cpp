/*
 * Turns received bytes into a checked request and a response into bytes, with no state kept
 * between calls. parse_head looks for the blank line, splits the request line, then walks the
 * headers, and leaves through refuse at the first thing it rejects. After an incomplete result the
 * caller gathers more bytes and parses again from the start. The request's text fields point into
 * the caller's buffer, so it must stay unchanged while they are used.
 */
#include "tools/monitor/http.hpp"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace vxlink::monitor::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// Starts from a fresh result, so nothing of a half-filled request goes out with a refusal.
Parsed refuse(int status, std::string_view why) {
  Parsed p;
  p.state = Parsed::bad;
  p.status = status;
  p.why = why;
  return p;
}

// The cast matters: isalnum is undefined for the negative values a plain char can have.
bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), token_char); }

// Visible ASCII, space and tab: what a header value may hold here (no controls, nothing above
// 0x7e, which no header this server reads needs).
bool field_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7e); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether the comma-separated list `value` holds `word` (case-insensitive).
bool lists(std::string_view value, std::string_view word) {
  // Compares whole items: in "keep-alive, Close" the second one matches close, while "closed"
  // would not.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (iequals(trimmed(value.substr(0, comma)), word)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

}  // namespace

Parsed parse_head(std::string_view received) {
  // Only the first kMaxHead bytes are searched, so the verdict on a long head does not depend on
  // how many bytes arrived at once.
  const std::size_t end = received.substr(0, kMaxHead).find("\r\n\r\n");
  if (end == std::string_view::npos)
    return received.size() >= kMaxHead ? refuse(431, "request head too long") : Parsed{};
  // Keeps the first CRLF of the blank line, so the last header line is found like the others. For
  // "GET / HTTP/1.1" with no headers, end is 14, head_length is 18 and the header loop does not
  // run.
  std::string_view head = received.substr(0, end + 2);  // each line ends with CRLF

  Parsed p;
  p.state = Parsed::complete;
  Request& r = p.request;
  r.head_length = end + 4;

  const std::size_t line_end = head.find(kCrlf);
  const std::string_view line = head.substr(0, line_end);
  head.remove_prefix(line_end + 2);
  // Exactly two spaces must be there: without a second one sp2 is npos, and a third is refused
  // below.
  const std::size_t sp1 = line.find(' '), sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return refuse(400, "malformed request line");
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  r.version = line.substr(sp2 + 1);
  if (!is_token(r.method) || r.target.empty() ||
      !std::all_of(r.target.begin(), r.target.end(), [](char c) { return c >= 0x21 && c <= 0x7e; }))
    return refuse(400, "malformed request line");
  if (!r.version.starts_with("HTTP/")) return refuse(400, "malformed request line");
  if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0") return refuse(505, "HTTP version not supported");
  // HTTP/1.0 starts as false and nothing below sets it back, not even "Connection: keep-alive".
  r.keep_alive = r.version == "HTTP/1.1";

  std::size_t count = 0;
  bool host_seen = false;
  while (!head.empty()) {
    if (++count > kMaxHeaders) return refuse(431, "too many header lines");
    const std::size_t next = head.find(kCrlf);
    // Holds because head ends with CRLF and each round removes one whole line.
    assert(next != std::string_view::npos);
    const std::string_view field = head.substr(0, next);
    head.remove_prefix(next + 2);
    const std::size_t colon = field.find(':');
    // The name is not trimmed, so "Host : x" is refused, and so is a continuation line that starts
    // with a space.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return refuse(400, "malformed header line");
    const std::string_view name = field.substr(0, colon), value = trimmed(field.substr(colon + 1));
    if (!field_text(value)) return refuse(400, "control byte in a header");
    if (iequals(name, "Host")) {
      if (host_seen) return refuse(400, "Host header twice");
      host_seen = true;
      r.host = value;
    } else if (iequals(name, "Content-Length")) {
      // The parser has no notion of a body: its bytes would be taken for the next request on a
      // kept connection. Only the exact text "0" passes.
      if (value != "0") return refuse(413, "request body");
    } else if (iequals(name, "Transfer-Encoding")) {
      return refuse(413, "request body");
    } else if (iequals(name, "Connection")) {
      if (lists(value, "close")) r.keep_alive = false;
    }
  }
  // The method last, so that a malformed head is told as such whatever its method.
  if (r.method != "GET" && r.method != "HEAD") return refuse(405, "method not allowed");
  return p;
}

std::string serialize(const Response& response, bool head_only) {
  std::string out;
  out.reserve(256 + (head_only ? 0 : response.body.size()));
  out.append("HTTP/1.1 ").append(std::to_string(response.status)).append(" ").append(reason_phrase(response.status));
  out.append("\r\nContent-Type: ").append(response.content_type);
  // The body's size is given for head_only too, as HEAD announces what GET would send.
  out.append("\r\nContent-Length: ").append(std::to_string(response.body.size()));
  for (const auto& [name, value] : response.headers) out.append("\r\n").append(name).append(": ").append(value);
  out.append(response.close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n");
  if (!head_only) out.append(response.body);
  return out;
}

}  // namespace vxlink::monitor::http
