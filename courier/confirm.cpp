// Settling what a read left in the unit of work: tpConfirmMsg commits it, tpBackoutMsg returns it
// to its queue. Both act on the whole unit of work of the connection.
#include "courier/boundary.hpp"
#include "courier/conn_record.hpp"
#include "courier/header.hpp"
#include "courier.h"
#include "courier/log.hpp"
#include "courier/mq_call.hpp"

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpConfirmMsg";

std::int32_t confirm() {
  switch (confirmation_type().value_or(0)) {
    case 0:
      log_info(kTag, kInfo, 1, "No Confirmation required");
      return tpSUCCESS;
    case 1:
      if (tpConn.settings.vendor != kVendorMqs) return tpSUCCESS;
      if (!commit_unit_of_work()) {
        log_info("tpSendMsg", kError, 0, "Error in commit to msg to Queue");
        return tpFAILURE;
      }
      log_info("tpSendMsg", kInfo, 1, "Successfully committed msg to Queue");
      return tpSUCCESS;
    default:
      log_info(kTag, kError, 0, "Invalid return from tpConfReqType");
      return tpFAILURE;
  }
}

}  // namespace

std::int32_t back_out() noexcept {
  MQBACK(tpConn.hConn, cc(), rc());
  return call_failed() ? tpFAILURE : tpSUCCESS;
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpConfirmMsg(const void*, int32_t, int32_t, int32_t) {
  return guarded(kTag, [] { return confirm(); });
}

extern "C" COURIER_API int32_t tpBackoutMsg(void) {
  return guarded("tpBackoutMsg", [] { return back_out(); });
}
