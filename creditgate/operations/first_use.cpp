/*
 * Brings the interface to the attached state once, and formats the clock for record fields. On the
 * first call the state is reset, the settings are read into limState, and the role's attach takes
 * its names from there, so the order is fixed. The attached mark comes last: a failure before it
 * makes the next operation start over.
 */
#include "creditgate/operations/first_use.hpp"

#include <cstdio>
#include <ctime>

#include "common/bounded.hpp"
#include "courier.h"
#include "creditgate/log.hpp"
#include "creditgate/operations/state.hpp"

namespace vxlink::creditgate {
namespace {

// Passes 0 for the temporary queue, so a client attached on first use opens its named primary
// queue.
std::int32_t attach(Role role) {
  switch (role) {
    case Role::client: return attach_client(field_view(limState.client), 0);
    case Role::server: return attach_server(field_view(limState.server));
    case Role::ibsReceiver: return attach_ibs_receiver(field_view(limState.client));
  }
  return tpFAILURE;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

std::int32_t first_use(const FirstUse& use) {
  if (limState.initialized == kAttached) {
    log_text(use.tag, kInfo, 1, "Previously initialized");
    return tpSUCCESS;
  }
  log_text(use.tag, kInfo, use.action, "Starting Initialization");
  reset_state();
  if (const std::int32_t status = read_limit_init(); status != tpSUCCESS) return status;
  if (const std::int32_t status = attach(use.role); status != tpSUCCESS) {
    log_text(use.failureTag, kError, 0, use.failureText);
    return status;
  }
  limState.initialized = kAttached;
  log_text(use.tag, kInfo, use.action, "Successfull Initialization");
  return tpSUCCESS;
}

void stamp_date(std::span<char> field) {
  const std::tm t = local_now();
  char text[32] = {};
  // tm_mon counts from 0 and tm_year from 1900: 7 March 2031 is 2, 7 and 131, and gives
  // "03072031".
  std::snprintf(text, sizeof text, "%02d%02d%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  copy_bounded(field, text);
}

void stamp_time(std::span<char> field) {
  const std::tm t = local_now();
  char text[32] = {};
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  copy_bounded(field, text);
}

}  // namespace vxlink::creditgate
