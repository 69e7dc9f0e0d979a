// The process-state notice of the interface libraries: a transport connection of the notice's own
// carries one report and ends with it.
#pragma once

#include <cstdint>

#include "courier.h"
#include "fieldmap.h"

namespace vxlink::interfaces {

// Where the notice ended the transport connection.
enum class NoticeEnd { connectFailed, openFailed, done };

// Connects, opens a temporary reply queue, runs write_lines(), closes the queue, ends the
// connection and releases the record mapping. A failed connect or open ends the connection at
// once and returns its status. The connection it ends may be an interface's own: ended(where) is
// told each time, so that the interface forgets what it no longer has.
template <typename WriteLines, typename Ended>
std::int32_t report_state(WriteLines&& write_lines, Ended&& ended) {
  if (const std::int32_t status = tpInitConn(); status != tpSUCCESS) {
    tpExitConn();
    ended(NoticeEnd::connectFailed);
    return status;
  }
  std::int32_t queue = 0;
  if (const std::int32_t status = tpOpenQ(TP_OPEN_REPLY_TEMP, "", &queue, 0, 0, 0); status != tpSUCCESS) {
    tpExitConn();
    ended(NoticeEnd::openFailed);
    return status;
  }
  write_lines();
  tpCloseQ(queue, 0, 0, 0);
  tpExitConn();
  ended(NoticeEnd::done);
  dmExit();
  return tpSUCCESS;
}

}  // namespace vxlink::interfaces
