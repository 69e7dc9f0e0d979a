#include "mqi/core/contract.hpp"

#include "mqi/core/names.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vxlink::mqi {

MQLONG put_persistence(MQLONG asked, bool queue_default, bool temporary, bool& persistent) noexcept {
  assert(asked == MQPER_NOT_PERSISTENT || asked == MQPER_PERSISTENT || asked == MQPER_PERSISTENCE_AS_Q_DEF);
  persistent = asked == MQPER_PERSISTENCE_AS_Q_DEF ? queue_default : asked == MQPER_PERSISTENT;
  return persistent && temporary ? MQRC_PERSISTENT_NOT_ALLOWED : MQRC_NONE;
}

bool get_under_syncpoint(const GetRequest& request, bool persistent) noexcept {
  return request.syncpoint || ((request.options & MQGMO_SYNCPOINT_IF_PERSISTENT) && persistent);
}

MQLONG copy_body(std::span<const std::byte> body, std::span<std::byte> buffer, MQLONG& data_length,
                 bool accept_truncated) noexcept {
  const std::size_t copied = std::min(body.size(), buffer.size());
  if (copied) std::memcpy(buffer.data(), body.data(), copied);
  data_length = static_cast<MQLONG>(body.size());
  if (copied == body.size()) return MQRC_NONE;
  return accept_truncated ? MQRC_TRUNCATED_MSG_ACCEPTED : MQRC_TRUNCATED_MSG_FAILED;
}

bool inputs_conflict(MQLONG asked, MQLONG held) noexcept {
  return asked != 0 && held != 0 && (asked == MQOO_INPUT_EXCLUSIVE || held == MQOO_INPUT_EXCLUSIVE);
}

MQLONG define_refusal(std::optional<MQLONG> existing_type, MQLONG type, bool replace, bool alter) noexcept {
  if (existing_type && !replace && !alter) return MQRCCF_OBJECT_ALREADY_EXISTS;
  if (!existing_type && alter) return MQRC_UNKNOWN_OBJECT_NAME;
  if (existing_type && *existing_type != type) return MQRC_OBJECT_TYPE_ERROR;
  return MQRC_NONE;
}

bool inquired(std::string_view name, MQLONG queue_type, std::string_view pattern, MQLONG type) noexcept {
  return matches_pattern(name, pattern) && (type == MQQT_ALL || type == queue_type);
}

MQLONG commit_or_back_out(Session& session) {
  const MQLONG rc = session.commit();
  if (rc != MQRC_NONE && rc != MQRC_CONNECTION_BROKEN) session.backout();
  return rc;
}

}  // namespace vxlink::mqi
