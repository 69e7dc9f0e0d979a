// What a caller needs to explain a failed call in its own log: the meaning of the reason, and where
// the embedded queue manager (the default backend) lives. One rule for both, the client's own.
#include <mqi.h>

#include <cstring>
#include <string>

#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

using namespace vxlink::mqi;

extern "C" MQI_API const char* mqReasonText(MQLONG Reason) {
  // The table's texts are literals: each view ends at a terminator.
  return reason_text(Reason).data();
}

extern "C" MQI_API MQLONG mqStoreDirectory(const MQCHAR* QMgrName, MQLONG BufferLength, MQCHAR* Buffer) {
  if (QMgrName == nullptr) return -1;
  try {
    const std::string dir = default_backend().qmgr_directory(QMgrName);
    if (Buffer != nullptr && BufferLength > 0 && dir.size() < static_cast<std::size_t>(BufferLength))
      std::memcpy(Buffer, dir.c_str(), dir.size() + 1);
    return static_cast<MQLONG>(dir.size());
  } catch (...) {
    return -1;
  }
}
