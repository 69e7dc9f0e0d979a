/*
 * Passes queue-manager questions to the configured backend, and answers with an empty path or a
 * blank diagnosis when there is none, sparing callers a null check.
 */
#include "tools/mqadmin/reach.hpp"

#include "mqi/core/registry.hpp"

namespace vxlink::mqadmin {

std::string store_location(const std::string& qmgr) {
  const mqi::Backend* backend = mqi::configured_backend();
  return backend ? backend->qmgr_directory(qmgr) : std::string();
}

Unreachable why_unreachable(const std::string& qmgr, MQLONG reason) {
  mqi::Backend* backend = mqi::configured_backend();
  return backend ? backend->diagnose(qmgr, reason) : Unreachable{};
}

}  // namespace vxlink::mqadmin
