// What the monitor answers, on buffers: the routes (/metrics, /api/state and the page), the Host
// check that keeps a page of another site from reading a loopback monitor through DNS rebinding,
// and the headers that keep its answers from being sniffed or framed.
#pragma once

#include "tools/monitor/http.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::monitor {

struct Site {
  std::vector<std::string> allowed_hosts;  // names given with --allow-host, besides the address
  std::function<std::string()> metrics;    // the /metrics text
  std::function<std::string()> state;      // the /api/state JSON
  std::function<std::pair<int, std::string>()> health;  // /healthz: 200 or 503, and a line why
  // The pages: / with the query after '?' ("" without one), and /queue/NAME with NAME decoded.
  std::function<std::string(std::string_view query)> page;
  std::function<std::optional<std::string>(const std::string& queue)> queue_page;  // nullopt: 404
};

// A queue name as a path segment of /queue/ and back: every byte other than A-Z a-z 0-9 . _ as
// %XX; nullopt for a bad % escape.
std::string path_segment(std::string_view name);
std::optional<std::string> from_path_segment(std::string_view segment);

// Whether a Host header names this server: the address the connection came to (`local`, an IP
// literal without brackets), "localhost" when that address is a loopback one, or one of
// `allowed`; the port, if any, must be digits. Names compare without regard to case.
bool host_allowed(std::string_view host, std::string_view local, const std::vector<std::string>& allowed);

// The answer to a request that parsed (`parsed.state` complete or bad) on a connection to the
// address `local`. Every answer carries X-Content-Type-Options and a frame-ancestors policy; a
// refused request also ends its connection.
http::Response answer(const Site& site, const http::Parsed& parsed, std::string_view local);

}  // namespace vxlink::monitor
