// The transport connection as the interface libraries attach to it: the process has one, shared by
// whatever uses the transport in it; an interface makes it only when there is none yet.
#pragma once

#include <cstdint>

#include "courier.h"

namespace vxlink::interfaces {

// Makes the transport connection unless the process has one. Returns tpSUCCESS with made telling
// whether this call made it, or the status of a tpInitConn that failed.
inline std::int32_t connect_transport(bool& made) {
  made = false;
  if (tpGetConnState() == TP_CONN_INITIALIZED) return tpSUCCESS;
  const std::int32_t status = tpInitConn();
  if (status == tpALREADYINIT) return tpSUCCESS;
  made = status == tpSUCCESS;
  return status;
}

}  // namespace vxlink::interfaces
