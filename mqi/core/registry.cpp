#include "core/registry.hpp"

#include "core/log.hpp"
#include "prefix.hpp"

#include <array>
#include <cstdlib>

namespace vxlink::mqi {

Backend& sqlite_backend() noexcept;
#ifdef MQI_WITH_AMQP
Backend& amqp_backend() noexcept;
#endif

namespace {

struct Entry {
  std::string_view name;
  std::string_view scheme;  // URL prefix of MQI_SERVER that selects it; empty: MQI_SERVER unset
  Backend& (*get)() noexcept;
};

// One row per scheme; a backend may answer to several (the broker's plain and TLS URLs). Rows of
// one backend stand together, its name first in backend_names().
constexpr std::array kSchemes{
    Entry{"sqlite", "", &sqlite_backend},
#ifdef MQI_WITH_AMQP
    Entry{"amqp", "amqp://", &amqp_backend},
    Entry{"amqp", "amqps://", &amqp_backend},
#endif
};

constexpr std::size_t kBackendCount = [] {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kSchemes.size(); ++i) n += i == 0 || kSchemes[i].name != kSchemes[i - 1].name;
  return n;
}();

constexpr auto kNames = [] {
  std::array<std::string_view, kBackendCount> names{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kSchemes.size(); ++i)
    if (i == 0 || kSchemes[i].name != kSchemes[i - 1].name) names[n++] = kSchemes[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> backend_names() noexcept { return kNames; }

Backend* backend_by_name(std::string_view name) noexcept {
  for (const Entry& e : kSchemes)
    if (e.name == name) return &e.get();
  return nullptr;
}

Backend* configured_backend() noexcept {
  const char* server = std::getenv("MQI_SERVER");
  std::string_view url = server ? server : "";
  for (const Entry& e : kSchemes) {
    if (e.scheme.empty() ? url.empty() : begins_with(url, e.scheme)) return &e.get();
  }
  log_line("MQI_SERVER names a backend that is not built in");
  return nullptr;
}

}  // namespace vxlink::mqi
