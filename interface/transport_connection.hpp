// The transport connection as the interface libraries attach to it: the process has one, shared by
// whatever uses the transport in it; an interface makes it only when there is none yet, holds it
// under its own name while attached, and gives it up when it detaches, so that the connection ends
// with the last interface that used it.
#pragma once

#include <cstdint>

#include "courier.h"
#include "fieldmap.h"

namespace vxlink::interfaces {

// Makes the transport connection unless the process has one, and holds it for user. Returns
// tpSUCCESS with made telling whether this call made it, or the status of a tpInitConn or
// tpHoldConn that failed.
inline std::int32_t connect_transport(const char* user, bool& made) {
  made = false;
  if (tpGetConnState() != TP_CONN_INITIALIZED) {
    const std::int32_t status = tpInitConn();
    if (status != tpSUCCESS && status != tpALREADYINIT) return status;
    made = status == tpSUCCESS;
  }
  return tpHoldConn(user);
}

// Gives up user's hold of the connection. The last hold ends the connection, and with it the
// record-mapping library's unfinished messages; while another interface still holds it, both
// stay as they are.
inline void release_transport(const char* user) {
  tpReleaseConn(user);
  if (tpGetConnState() != TP_CONN_INITIALIZED) dmExit();
}

}  // namespace vxlink::interfaces
