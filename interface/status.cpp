#include "interface/status.hpp"

#include <array>

#include "courier.h"

namespace vxlink {
namespace {

constexpr CodeTable kStatuses{std::array{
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
}, "UNKNOWN", "unknown status"};

}  // namespace

std::span<const StatusInfo> status_table() noexcept { return kStatuses.rows(); }

std::string_view status_name(std::int32_t code) noexcept { return kStatuses.name(code); }

std::string_view status_text(std::int32_t code) noexcept { return kStatuses.text(code); }

}  // namespace vxlink
