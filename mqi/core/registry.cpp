/*
 * Builds a table of accessor functions from the build's backend list and picks from it by name or
 * by the URL in MQI_SERVER. An accessor is called only when a lookup reaches it. The table's order
 * settles the default, and which backend wins if two claim the same scheme.
 */
#include "mqi/core/registry.hpp"

#include "mqi/core/log.hpp"
#include "mqi_backend_list.hpp"
#include "common/prefix.hpp"

#include <array>
#include <cassert>
#include <cstdlib>

namespace vxlink::mqi {

#define VXLINK_DECLARE_BACKEND(name) Backend& name##_backend() noexcept;
VXLINK_MQI_BACKENDS(VXLINK_DECLARE_BACKEND)
#undef VXLINK_DECLARE_BACKEND

namespace {

// One accessor per name of kBuiltBackends, in its order.
#define VXLINK_BACKEND_ACCESSOR(name) &name##_backend,
constexpr std::array<Backend& (*)() noexcept, kBuiltBackends.size()> kBackends{
    VXLINK_MQI_BACKENDS(VXLINK_BACKEND_ACCESSOR)};
#undef VXLINK_BACKEND_ACCESSOR

}  // namespace

std::span<const std::string_view> backend_names() noexcept { return kBuiltBackends; }

Backend* backend_by_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kBuiltBackends.size(); ++i)
    if (kBuiltBackends[i] == name) return &kBackends[i]();
  return nullptr;
}

Backend& default_backend() noexcept {
  Backend& backend = kBackends.front()();
  // The default backend must list the empty scheme first, since that is what an unset MQI_SERVER
  // matches.
  assert(!backend.schemes().empty() && backend.schemes().front().empty());
  return backend;
}

Backend* configured_backend() noexcept {
  const char* server = std::getenv("MQI_SERVER");
  std::string_view url = server ? server : "";
  for (const auto& get : kBackends) {
    Backend& backend = get();
    // An empty scheme is matched only with an empty URL; taken as a prefix it would fit every URL.
    for (std::string_view scheme : backend.schemes())
      if (scheme.empty() ? url.empty() : begins_with(url, scheme)) return &backend;
  }
  log_line("MQI_SERVER names a backend that is not built in");
  return nullptr;
}

}  // namespace vxlink::mqi
