/*
 * Keeps the status codes in one constant array and answers every lookup by scanning it from the
 * front. The name and text lookups share that scan and turn a miss into a fixed string, so their
 * callers have no missing entry to handle.
 */
#include "status.hpp"

#include <array>

#include "courier.h"

namespace vxlink {
namespace {

// A new status needs only a row here: the array's size follows from the list, and the lookups and
// the uniqueness check take the row in by themselves.
constexpr std::array kStatuses{
    StatusInfo{tpSUCCESS, "tpSUCCESS", "success"},
    StatusInfo{tpTIMEOUT, "tpTIMEOUT", "a wait ended without a message"},
    StatusInfo{tpFILEFAIL, "tpFILEFAIL", "a file could not be opened or written"},
    StatusInfo{tpNODIR, "tpNODIR", "no directory for the initialization or log file"},
    StatusInfo{tpOPENFAIL, "tpOPENFAIL", "the initialization or log file could not be opened"},
    StatusInfo{tpEOF, "tpEOF", "end of file or read error"},
    StatusInfo{tpNOSLOT, "tpNOSLOT", "no free slot in the queue table"},
    StatusInfo{tpBADPARAM, "tpBADPARAM", "an argument is out of range or too long"},
    StatusInfo{tpCONNFAIL, "tpCONNFAIL", "the connection to the queue manager is broken"},
    StatusInfo{tpFAILURE, "tpFAILURE", "the operation failed"},
    StatusInfo{tpBUFFERFAIL, "tpBUFFERFAIL", "the queue manager refused a buffer or length"},
    StatusInfo{tpMSGTOOLARGE, "tpMSGTOOLARGE", "the message is longer than the maximum message size"},
    StatusInfo{tpNOMSG, "tpNOMSG", "no message is available on the queue"},
    StatusInfo{tpRESOURCEDOWN, "tpRESOURCEDOWN", "the message-queuing system is down"},
    StatusInfo{tpRESOURCEFAIL, "tpRESOURCEFAIL", "the queue manager reported a resource problem"},
    StatusInfo{tpALREADYINIT, "tpALREADYINIT", "the connection is already initialized"},
    StatusInfo{apBADFIELD, "apBADFIELD", "unknown field number"},
    StatusInfo{apBADVALUE, "apBADVALUE", "a field value is invalid, or reconnection failed"},
    StatusInfo{apBADRECORD, "apBADRECORD", "a field of the record has the wrong length"},
    StatusInfo{apEMPTYFIELD, "apEMPTYFIELD", "a mandatory field is empty"},
};

// Compares each pair once, since j starts after i. A duplicate stops the build; without this check
// find would return the first of the two rows and hide the second.
constexpr bool codes_unique() {
  for (std::size_t i = 0; i < kStatuses.size(); ++i)
    for (std::size_t j = i + 1; j < kStatuses.size(); ++j)
      if (kStatuses[i].code == kStatuses[j].code) return false;
  return true;
}
static_assert(codes_unique(), "status codes must be unique");

// The pointer leads into the static table and stays valid for the whole run; nullptr means that no
// row has the code.
const StatusInfo* find(std::int32_t code) noexcept {
  for (const auto& s : kStatuses)
    if (s.code == code) return &s;
  return nullptr;
}

}  // namespace

std::span<const StatusInfo> status_table() noexcept { return kStatuses; }

std::string_view status_name(std::int32_t code) noexcept {
  const auto* s = find(code);
  return s ? s->name : "UNKNOWN";
}

std::string_view status_text(std::int32_t code) noexcept {
  const auto* s = find(code);
  return s ? s->text : "unknown status";
}

}  // namespace vxlink
