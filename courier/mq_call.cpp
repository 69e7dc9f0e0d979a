/*
 * Maps queue-manager reason codes to statuses through tables with a fallback, converts fixed-width
 * text fields and commits. The commit overwrites the codes in tpConn, so an earlier reason must be
 * read first.
 */
#include "courier/mq_call.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/bounded.hpp"

namespace vxlink::courier {
namespace {

struct PutRow {
  MQLONG reason;
  std::int32_t status;
};
constexpr std::array kPutFailures{
    PutRow{MQRC_BUFFER_ERROR, tpBUFFERFAIL},      PutRow{MQRC_BUFFER_LENGTH_ERROR, tpBUFFERFAIL},
    PutRow{MQRC_DATA_LENGTH_ERROR, tpBUFFERFAIL}, PutRow{MQRC_CONNECTION_BROKEN, tpCONNFAIL},
    PutRow{MQRC_RESOURCE_PROBLEM, tpRESOURCEFAIL},
};

struct GetRow {
  MQLONG reason;
  GetFailure failure;
};
// MQRC_NONE counts as no message because tpReceiveMsg looks up a get whenever its completion code
// is not MQCC_OK. Reason 2010 is logged as "Receive buffer failure: [2010]".
constexpr std::array kGetFailures{
    GetRow{MQRC_NONE, {tpNOMSG, nullptr, false}},
    GetRow{MQRC_NO_MSG_AVAILABLE, {tpNOMSG, nullptr, false}},
    GetRow{MQRC_RESOURCE_PROBLEM, {tpRESOURCEFAIL, "Receive failed - resource problem", false}},
    GetRow{MQRC_CONNECTION_BROKEN, {tpCONNFAIL, "Receive failed - connection broken", false}},
    GetRow{MQRC_BUFFER_ERROR, {tpBUFFERFAIL, "Receive buffer failure: ", true}},
    GetRow{MQRC_BUFFER_LENGTH_ERROR, {tpBUFFERFAIL, "Receive buffer failure: ", true}},
    GetRow{MQRC_DATA_LENGTH_ERROR, {tpBUFFERFAIL, "Receive buffer failure: ", true}},
};
constexpr GetFailure kOtherGetFailure{tpFAILURE, "Receive failed with reason code: ", true};

}  // namespace

std::int32_t put_failure_status(MQLONG reason) noexcept {
  for (const auto& row : kPutFailures)
    if (row.reason == reason) return row.status;
  return tpFAILURE;
}

GetFailure get_failure(MQLONG reason) noexcept {
  for (const auto& row : kGetFailures)
    if (row.reason == reason) return row.failure;
  return kOtherGetFailure;
}

std::string_view mq_text(std::span<const char> field) noexcept {
  // The view points into field and must not outlive it.
  std::string_view text = field_view(field);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void set_mq_text(std::span<char> field, std::string_view text) noexcept {
  // Text as wide as the field leaves no NUL, which mq_text allows for by stopping at the width.
  const std::size_t n = std::min(field.size(), text.size());
  std::memset(field.data(), 0, field.size());
  if (n > 0) std::memcpy(field.data(), text.data(), n);
}

bool commit_unit_of_work() noexcept {
  // This commits all syncpoint work on the connection, not just the last get or put.
  MQCMIT(tpConn.hConn, cc(), rc());
  return !call_failed();
}

}  // namespace vxlink::courier
