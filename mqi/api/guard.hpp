// What every exported shim shares: completion and reason written from one reason code, no
// exception ever crossing the C boundary, and the per-connection call lock.
#pragma once

#include "mqi/core/handles.hpp"
#include "mqi/core/log.hpp"
#include "mqi/core/reasons.hpp"

#include <cstring>
#include <new>

namespace vxlink::mqi {

template <typename F>
void guarded(MQLONG* cc, MQLONG* rc, F&& body) noexcept {
  if (!cc || !rc) return;
  MQLONG reason;
  try {
    reason = body();
  } catch (const std::bad_alloc&) {
    reason = MQRC_STORAGE_NOT_AVAILABLE;
  } catch (...) {
    reason = unexpected_error();
  }
  *cc = completion_of(reason);
  *rc = reason;
}

// Runs body(Connection&) with the connection of `hconn` held for this call.
template <typename F>
MQLONG on_connection(MQHCONN hconn, F&& body) {
  std::shared_ptr<Connection> conn = find_connection(hconn);
  if (!conn) return MQRC_HCONN_ERROR;
  std::unique_lock busy(conn->busy, std::try_to_lock);
  if (!busy.owns_lock()) return MQRC_CALL_IN_PROGRESS;
  return body(*conn);
}

inline bool struc_is(const MQCHAR (&id)[4], const char (&want)[5], MQLONG version) {
  return std::memcmp(id, want, 4) == 0 && version == 1;
}

}  // namespace vxlink::mqi
