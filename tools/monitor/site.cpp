/*
 * Turns one parsed request into a complete response without touching a socket. answer() sends a
 * request through the checks in order: parse result, presence of a Host, Host allowed, and only
 * then the path, so no callback of the Site runs for a request that fails a check. The matching
 * callback supplies the body, and the headers common to all answers are added last. refused()
 * builds the error answers, whose why and close fields the server reads to log the refusal and end
 * the connection. path_segment and from_path_segment are inverses, so a queue name survives the
 * trip through a link.
 */
#include "tools/monitor/site.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <optional>
#include <tuple>

namespace vxlink::monitor {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts matter too: tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool loopback_address(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise. Text that is no
  // address, including an empty one, ends in false.
  std::string text(address);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

http::Response refused(int status, std::string_view why) {
  http::Response r;
  r.status = status;
  r.body = "vxlink-monitor: ";
  r.body.append(why).append("\n");
  r.close = true;
  // take_request logs a response that has a why, except a 404; a 503 from the health callback has
  // none and so stays out of the log.
  r.why = why;
  return r;
}

}  // namespace

std::string path_segment(std::string_view name) {
  std::string out;
  for (const unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminator: '/' becomes %2F and '-' becomes
      // %2D.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::optional<std::string> from_path_segment(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    unsigned v = 0;
    // The length test comes first because the later ones index i + 1 and i + 2. sscanf alone would
    // accept "4G" as 4, so both characters must also be hexadecimal digits.
    if (i + 2 >= segment.size() || std::sscanf(std::string(segment.substr(i + 1, 2)).c_str(), "%2x", &v) != 1 ||
        !std::isxdigit(static_cast<unsigned char>(segment[i + 1])) || !std::isxdigit(static_cast<unsigned char>(segment[i + 2])))
      return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

bool host_allowed(std::string_view host, std::string_view local, const std::vector<std::string>& allowed) {
  // port keeps its leading colon until the digits are checked: "[::1]:80" gives "::1" and ":80",
  // while "host:" gives ":" and is refused below, unlike a host with no port at all.
  std::string_view name = host, port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
    if (name.find(':') != std::string_view::npos) return false;  // an IPv6 literal goes in brackets
  }
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  // Refused before the comparison with local, which is empty when the server could not read the
  // socket's address; two empty names would otherwise match.
  if (name.empty()) return false;
  if (same_name(name, local)) return true;
  if (same_name(name, "localhost") && loopback_address(local)) return true;
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return same_name(name, a); });
}

http::Response answer(const Site& site, const http::Parsed& parsed, std::string_view local) {
  http::Response r;
  const http::Request& req = parsed.request;
  if (parsed.state == http::Parsed::bad) {
    r = refused(parsed.status, parsed.why);
  } else if (req.host.empty()) {
    r = refused(400, "no Host header");
  } else if (!host_allowed(req.host, local, site.allowed_hosts)) {
    r = refused(403, "this host name is not served here (see --allow-host)");
  } else {
    const std::size_t question = req.target.find('?');
    // Without a '?', question is npos and substr returns the whole target.
    const std::string_view path = req.target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? "" : req.target.substr(question + 1);
    if (path == "/metrics") {
      r.content_type = "text/plain; version=0.0.4; charset=utf-8";
      r.body = site.metrics();
    } else if (path == "/healthz") {
      std::tie(r.status, r.body) = site.health();
      r.headers.emplace_back("Cache-Control", "no-store");
    } else if (path == "/api/state") {
      r.content_type = "application/json";
      r.body = site.state();
      r.headers.emplace_back("Cache-Control", "no-store");
    } else if (std::optional<std::string> body;
               (path == "/" && (body = site.page(query))) ||
               (path.starts_with("/queue/") && (body = from_path_segment(path.substr(7))) && (body = site.queue_page(*body)))) {
      // For a queue, body held the decoded name first and then the page made from it. A bad escape
      // or a nullopt from queue_page falls through to the 404 below.
      r.content_type = "text/html; charset=utf-8";
      r.body = std::move(*body);
      r.headers.emplace_back("Cache-Control", "no-store");
      r.headers.emplace_back("Content-Security-Policy",
                             "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                             "connect-src 'self'; frame-ancestors 'none'");
    } else {
      r = refused(404, "not found");
      // A path that does not exist is no reason to hang up, so here keep_alive alone decides.
      r.close = false;
    }
    r.close = r.close || !req.keep_alive;
  }
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  // This must be the same string as the page branch sets. If the two differed, a page would carry
  // both policies, and browsers enforce both, so 'none' would block its inline scripts and styles.
  if (r.content_type != "text/html; charset=utf-8")
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  return r;
}

}  // namespace vxlink::monitor
