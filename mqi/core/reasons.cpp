/*
 * Maps reason codes to names and meanings through one compile-time table, and to completion codes
 * through a separate switch. Lookups by code go to the table, which also carries the name and
 * meaning for codes it does not list. The switch does not read the table, so a new reason that is
 * a warning needs both a row and a case; with the row alone it would come out as failed.
 */
#include "mqi/core/reasons.hpp"

#include <array>

namespace vxlink::mqi {
namespace {

// The # operator takes the argument as spelled, before macro expansion, so the name is the text
// MQRC_NONE while the first field gets the value. A row therefore cannot pair a code with another
// code's name; only the meaning is typed by hand.
#define ROW(code, text) ReasonInfo{code, #code, text}
// std::array deduces its length from the rows, so adding one needs no count to be changed. The two
// strings after the array are what an unlisted code gets as its name and meaning.
constexpr CodeTable kReasons{std::array{
    ROW(MQRC_NONE, "no reason"),
    ROW(MQRC_ALREADY_CONNECTED, "already connected"),
    ROW(MQRC_BACKED_OUT, "backed out"),
    ROW(MQRC_BUFFER_ERROR, "buffer missing"),
    ROW(MQRC_BUFFER_LENGTH_ERROR, "buffer length not valid"),
    ROW(MQRC_CONNECTION_BROKEN, "connection broken"),
    ROW(MQRC_DATA_LENGTH_ERROR, "data length missing"),
    ROW(MQRC_HCONN_ERROR, "connection handle not valid"),
    ROW(MQRC_HOBJ_ERROR, "object handle not valid"),
    ROW(MQRC_MD_ERROR, "message descriptor not valid"),
    ROW(MQRC_MSG_TOO_BIG_FOR_Q, "message longer than the queue's maximum"),
    ROW(MQRC_PRIORITY_ERROR, "priority not valid"),
    ROW(MQRC_NO_MSG_AVAILABLE, "no message available"),
    ROW(MQRC_NO_MSG_UNDER_CURSOR, "no message under the browse cursor"),
    ROW(MQRC_NOT_AUTHORIZED, "not authorized"),
    ROW(MQRC_NOT_OPEN_FOR_INPUT, "queue not open for input"),
    ROW(MQRC_NOT_OPEN_FOR_BROWSE, "queue not open for browse"),
    ROW(MQRC_NOT_OPEN_FOR_OUTPUT, "queue not open for output"),
    ROW(MQRC_OBJECT_IN_USE, "object in use"),
    ROW(MQRC_OBJECT_TYPE_ERROR, "object type not valid"),
    ROW(MQRC_OD_ERROR, "object descriptor not valid"),
    ROW(MQRC_SELECTOR_ERROR, "selector not valid"),
    ROW(MQRC_OPTIONS_ERROR, "options not valid"),
    ROW(MQRC_PERSISTENCE_ERROR, "persistence not valid"),
    ROW(MQRC_PERSISTENT_NOT_ALLOWED, "persistent message not allowed on a temporary queue"),
    ROW(MQRC_PRIORITY_EXCEEDS_MAXIMUM, "priority above 9, stored as 9"),
    ROW(MQRC_Q_DELETED, "queue deleted since it was opened"),
    ROW(MQRC_Q_FULL, "queue full"),
    ROW(MQRC_Q_NOT_EMPTY, "queue not empty"),
    ROW(MQRC_Q_MGR_NAME_ERROR, "queue-manager name not valid or not known"),
    ROW(MQRC_Q_MGR_NOT_AVAILABLE, "queue manager not available"),
    ROW(MQRC_STORAGE_NOT_AVAILABLE, "out of memory"),
    ROW(MQRC_TRUNCATED_MSG_ACCEPTED, "truncated message accepted"),
    ROW(MQRC_TRUNCATED_MSG_FAILED, "message longer than the buffer"),
    ROW(MQRC_UNKNOWN_OBJECT_NAME, "unknown object name"),
    ROW(MQRC_WAIT_INTERVAL_ERROR, "wait interval not valid"),
    ROW(MQRC_OBJECT_DAMAGED, "store damaged or not a queue manager's"),
    ROW(MQRC_RESOURCE_PROBLEM, "resource problem (disk full or I/O error)"),
    ROW(MQRC_OBJECT_NAME_ERROR, "object name not valid"),
    ROW(MQRC_PMO_ERROR, "put-message options not valid"),
    ROW(MQRC_GMO_ERROR, "get-message options not valid"),
    ROW(MQRC_UNEXPECTED_ERROR, "unexpected error"),
    ROW(MQRC_CALL_IN_PROGRESS, "another call in progress on the connection"),
    ROW(MQRC_FUNCTION_NOT_SUPPORTED, "not supported by this backend"),
    ROW(MQRC_SELECTOR_WRONG_TYPE, "item of another type"),
    ROW(MQRC_COMMAND_TYPE_ERROR, "command not supported"),
    ROW(MQRC_SELECTOR_NOT_UNIQUE, "selector occurs more than once"),
    ROW(MQRC_INDEX_NOT_PRESENT, "no item at that index"),
    ROW(MQRC_STRING_TRUNCATED, "string cut to the buffer"),
    ROW(MQRC_SELECTOR_NOT_PRESENT, "selector not in the bag"),
    ROW(MQRC_INDEX_ERROR, "index not valid"),
    ROW(MQRC_HBAG_ERROR, "bag handle not valid"),
    ROW(MQRC_SYSTEM_BAG_NOT_DELETABLE, "nested result bag cannot be deleted"),
    ROW(MQRC_BAG_WRONG_TYPE, "not an administration bag"),
    ROW(MQRCCF_COMMAND_FAILED, "command failed"),
    ROW(MQRCCF_OBJECT_ALREADY_EXISTS, "object already exists"),
}, "MQRC_UNKNOWN", "unknown reason"};
#undef ROW

}  // namespace

// The table has static storage, so the rows stay valid for the life of the program.
std::span<const ReasonInfo> reason_table() noexcept { return kReasons.rows(); }

std::string_view reason_name(MQLONG reason) noexcept { return kReasons.name(reason); }

std::string_view reason_text(MQLONG reason) noexcept { return kReasons.text(reason); }

MQLONG completion_of(MQLONG reason) noexcept {
  switch (reason) {
    case MQRC_NONE: return MQCC_OK;
    // These three reasons report a result with a reservation, such as a priority above 9 that was
    // stored as 9. MQRC_TRUNCATED_MSG_FAILED is not among them: it takes the default and counts as
    // a failure.
    case MQRC_TRUNCATED_MSG_ACCEPTED:
    case MQRC_PRIORITY_EXCEEDS_MAXIMUM:
    case MQRC_STRING_TRUNCATED: return MQCC_WARNING;
    // Codes without a row in the table land here too, so an unknown reason counts as failed, not
    // as success.
    default: return MQCC_FAILED;
  }
}

}  // namespace vxlink::mqi
