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

constexpr std::array kBackends{
    Entry{"sqlite", "", &sqlite_backend},
#ifdef MQI_WITH_AMQP
    Entry{"amqp", "amqp://", &amqp_backend},
#endif
};

constexpr auto kNames = [] {
  std::array<std::string_view, kBackends.size()> names{};
  for (std::size_t i = 0; i < kBackends.size(); ++i) names[i] = kBackends[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> backend_names() noexcept { return kNames; }

Backend* backend_by_name(std::string_view name) noexcept {
  for (const Entry& e : kBackends)
    if (e.name == name) return &e.get();
  return nullptr;
}

Backend* configured_backend() noexcept {
  const char* server = std::getenv("MQI_SERVER");
  std::string_view url = server ? server : "";
  for (const Entry& e : kBackends) {
    if (e.scheme.empty() ? url.empty() : begins_with(url, e.scheme)) return &e.get();
  }
  log_line("MQI_SERVER names a backend that is not built in");
  return nullptr;
}

}  // namespace vxlink::mqi
