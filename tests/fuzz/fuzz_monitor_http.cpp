// Any bytes as what a client sends the monitor: the request head parsed as the server parses what
// it received so far, at every length the bytes could have arrived in, and answered. Nothing may
// crash; a head is only complete within its bound; every answer carries its guard headers; a
// request is answered with 200 only when its Host names the monitor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/monitor/http.hpp"
#include "tools/monitor/site.hpp"

namespace {

bool has_header(const vxlink::monitor::http::Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxlink::monitor;
  static const Site site{.allowed_hosts = {"monitor.example"},
                         .metrics = [] { return std::string("vxlink_qmgr_up 1\n"); },
                         .state = [] { return std::string("{}"); },
                         .health = [] { return std::pair(200, std::string("ok\n")); },
                         .page = [](std::string_view) { return std::string("<!doctype html>"); },
                         .queue_page = [](const std::string& q) -> std::optional<std::string> {
                           if (q.empty()) return std::nullopt;
                           return "<!doctype html>" + q;
                         }};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Every prefix up to the first complete or refused head, as arrivals split the bytes.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const http::Parsed parsed = http::parse_head(bytes.substr(0, n));
    if (parsed.state == http::Parsed::incomplete) {
      if (n >= http::kMaxHead) __builtin_trap();
      continue;
    }
    if (parsed.state == http::Parsed::complete &&
        (parsed.request.head_length > n || parsed.request.head_length > http::kMaxHead))
      __builtin_trap();
    const http::Response response = answer(site, parsed, "127.0.0.1");
    if (!has_header(response, "X-Content-Type-Options")) __builtin_trap();
    if (response.status == 200 &&
        (parsed.state != http::Parsed::complete || !host_allowed(parsed.request.host, "127.0.0.1", site.allowed_hosts)))
      __builtin_trap();
    if (response.status >= 400 && response.status != 404 && !response.close) __builtin_trap();
    const std::string out = http::serialize(response, false);
    if (!out.starts_with("HTTP/1.1 ")) __builtin_trap();
    break;
  }
  return 0;
}
