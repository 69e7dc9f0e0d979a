// Writes docs/codes.md: every status code of the libraries and every reason code of mqi, with its
// name and meaning taken from the libraries' own tables, and what to do about it from the remedy
// tables below. The build runs it, so the page lists exactly the codes the code knows.
//
//   vxlink_codes_page OUTPUT.md
//
// A code without a remedy here is listed with a pointer to its log line and named in a warning
// on standard error, so that a new code is noticed where it is added.
#include "mqi/core/reasons.hpp"
#include "interface/status.hpp"

#include <courier.h>
#include <mqi.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

struct Remedy {
  std::int32_t code;
  std::string_view text;
};

constexpr Remedy kStatusRemedies[] = {
    {tpSUCCESS, "Nothing to do."},
    {tpTIMEOUT, "Not an error: the queue is drained. Stop reading, or call again later."},
    {tpFILEFAIL, "Check that the file's directory exists and that the process may write to it."},
    {tpNODIR, "Set TPINITFILEDIR and TPLOGFILEDIR, or start the process in a directory that exists."},
    {tpOPENFAIL,
     "The initialization file is missing or the log directory is not writable: check TPINITFILEDIR, "
     "TPINITFILENAME and TPLOGFILEDIR (the log line names the path tried)."},
    {tpEOF, "End of a file; for a descriptor file, check that its records are complete."},
    {tpNOSLOT, "More than 63 queues in one process: name fewer queues in the initialization file."},
    {tpBADPARAM,
     "An argument is out of range or too long (header texts, priority, delivery, sizes): see the header "
     "comment of the function called. Opening a queue twice also gives it."},
    {tpCONNFAIL,
     "The queue manager was stopped or deleted under the process (reason 2009): `mqadmin start QMNAME`, "
     "then end the connection and connect again."},
    {tpFAILURE,
     "Read the log line logged just before it: it names the failing step, the reason code and, for a "
     "connect or open, the queue manager and the store. Initialization failures come from the "
     "initialization file (every invalid line is logged)."},
    {tpBUFFERFAIL,
     "A message did not fit: raise the receiving side's maximum message size, or send a smaller one."},
    {tpMSGTOOLARGE, "The message is longer than the maximum message size (tpSetMaxMsgSize): send less."},
    {tpNOMSG, "Not an error: the queue is empty."},
    {tpRESOURCEDOWN, "The queue manager is not available: start it (`mqadmin start QMNAME`)."},
    {tpRESOURCEFAIL,
     "The store's disk is full or failing (reason 2102): free space under the store; nothing committed "
     "was lost."},
    {tpALREADYINIT,
     "The process is already connected; an interface attaching a second time reports it and goes on. "
     "Call tpExitConn before a fresh tpInitConn."},
    {apBADFIELD, "Use a field number of the record's header (AP_FX_* or the limit field numbers)."},
    {apBADVALUE,
     "FX rates: a field has the wrong length or characters (see the record's rules). Limit operations: "
     "the connection was lost and could not be made again; check the queue manager."},
    {apBADRECORD, "A field of the FX-rate record has the wrong length: fill all four fields."},
    {apEMPTYFIELD, "Fill every mandatory field of the request before sending it."},
};

constexpr Remedy kReasonRemedies[] = {
    {MQRC_NONE, "Nothing to do."},
    {MQRC_ALREADY_CONNECTED, "The process is already connected; use the connection it has."},
    {MQRC_BACKED_OUT, "MQCMIT: other units of work filled a queue past its MAXDEPTH after this unit's puts, and the unit was backed out whole; make room (start the readers, or raise MAXDEPTH) and do the unit again. In a dead-letter header: the message moved after BOTHRESH backouts; mend what made its reader back it out, then move it back (mqadmin move takes the header off)."},
    {MQRC_BUFFER_ERROR, "Pass a buffer."},
    {MQRC_BUFFER_LENGTH_ERROR, "Pass a buffer length from 0 to the message size."},
    {MQRC_CONNECTION_BROKEN,
     "The queue manager was stopped or deleted, or the broker closed the connection: start it again "
     "and reconnect (end the connection first)."},
    {MQRC_DATA_LENGTH_ERROR, "Pass the address of the data-length variable."},
    {MQRC_HCONN_ERROR, "Connect first, or use the handle MQCONN returned; it is gone after MQDISC."},
    {MQRC_HOBJ_ERROR, "Open the queue first, or use the handle MQOPEN returned; it is gone after MQCLOSE."},
    {MQRC_MD_ERROR, "Start the message descriptor from MQMD_DEFAULT."},
    {MQRC_MSG_TOO_BIG_FOR_Q,
     "The message is longer than the queue's MAXMSGL: `ALTER QLOCAL(NAME) MAXMSGL(n)` or send less."},
    {MQRC_PRIORITY_ERROR, "Use a priority from 0 to 9, or MQPRI_PRIORITY_AS_Q_DEF."},
    {MQRC_NO_MSG_AVAILABLE, "Not an error: the queue is empty (a wait ran out)."},
    {MQRC_NO_MSG_UNDER_CURSOR, "Browse a message first."},
    {MQRC_NOT_OPEN_FOR_INPUT, "Open the queue for input to get from it."},
    {MQRC_NOT_OPEN_FOR_BROWSE, "Open the queue for browse to browse it."},
    {MQRC_NOT_OPEN_FOR_OUTPUT,
     "Open the queue for output to put to it; for courier, a queue named under LOCAL_QUEUES is opened "
     "for input, one not named (or under REMOTE_QUEUES) for output."},
    {MQRC_OBJECT_IN_USE, "Another handle holds the queue exclusively: close it, or open shared."},
    {MQRC_OBJECT_TYPE_ERROR, "Open a queue (object type 1)."},
    {MQRC_OD_ERROR, "Start the object descriptor from MQOD_DEFAULT."},
    {MQRC_OPTIONS_ERROR, "Use the documented open, close, put or get options."},
    {MQRC_PERSISTENCE_ERROR, "Use persistence 0, 1 or MQPER_PERSISTENCE_AS_Q_DEF."},
    {MQRC_PERSISTENT_NOT_ALLOWED, "Put only non-persistent messages on a temporary dynamic queue."},
    {MQRC_PRIORITY_EXCEEDS_MAXIMUM, "A warning: the message went with priority 9."},
    {MQRC_Q_DELETED, "The queue was deleted after it was opened: define it again and reopen it."},
    {MQRC_Q_FULL,
     "The queue holds MAXDEPTH messages: start its readers, or `ALTER QLOCAL(NAME) MAXDEPTH(n)`."},
    {MQRC_Q_NOT_EMPTY, "Delete the queue with PURGE, or CLEAR it first."},
    {MQRC_Q_MGR_NAME_ERROR,
     "The queue-manager name is empty, longer than 48 characters, has characters outside A-Z a-z 0-9 "
     ". _ %, or the store names another queue manager."},
    {MQRC_Q_MGR_NOT_AVAILABLE,
     "No such queue manager in the store, or it is stopped: check MQI_STORE_DIR (the log line names the "
     "store), then `mqadmin create QMNAME` or `mqadmin start QMNAME`. On a broker: check MQI_SERVER, "
     "the user and the password."},
    {MQRC_STORAGE_NOT_AVAILABLE, "The process ran out of memory."},
    {MQRC_TRUNCATED_MSG_ACCEPTED, "A warning: the message was cut to the buffer and removed."},
    {MQRC_TRUNCATED_MSG_FAILED,
     "The message is longer than the buffer; it stays on the queue and the data length says how long "
     "it is: get it again with a larger buffer."},
    {MQRC_UNKNOWN_OBJECT_NAME,
     "The queue is not defined: `mqadmin run QMNAME` with `DEFINE QLOCAL(NAME)` (names are upper-cased "
     "unless quoted)."},
    {MQRC_WAIT_INTERVAL_ERROR, "Use a wait from 0 milliseconds up, or MQWI_UNLIMITED."},
    {MQRC_NOT_AUTHORIZED,
     "The store refused a file or directory (the log line names it and why): it belongs to another "
     "user, is a symbolic link, or others may write it; or MQI_STORE_GROUP names no group, or one this "
     "user is not in. Share a queue manager only through MQI_STORE_GROUP (operating.md, \"Users, "
     "groups and permissions\")."},
    {MQRC_OBJECT_DAMAGED,
     "The queue-manager directory holds a file that is not a queue manager's store: check the store "
     "path; nothing is changed there."},
    {MQRC_RESOURCE_PROBLEM,
     "Disk full or I/O error in the store: free space (or fix the disk) and retry; nothing committed is "
     "lost."},
    {MQRC_OBJECT_NAME_ERROR, "Queue names are 1 to 48 characters of A-Z a-z 0-9 . _ / %."},
    {MQRC_PMO_ERROR, "Start the put options from MQPMO_DEFAULT."},
    {MQRC_GMO_ERROR, "Start the get options from MQGMO_DEFAULT."},
    {MQRC_UNEXPECTED_ERROR, "Report it with the log lines around it (mqi prints details on standard error)."},
    {MQRC_CALL_IN_PROGRESS, "Use one connection from one thread at a time."},
    {MQRC_FUNCTION_NOT_SUPPORTED, "The backend in use cannot do it (for example stopping a broker's queue manager)."},
    {MQRC_SELECTOR_WRONG_TYPE, "Inquire the item with the call of its type (string or integer)."},
    {MQRC_COMMAND_TYPE_ERROR, "Only the inquire-queue command is answered."},
    {MQRC_SELECTOR_NOT_UNIQUE, "Give an index: the selector occurs more than once."},
    {MQRC_INDEX_NOT_PRESENT, "Count the items first (mqCountItems)."},
    {MQRC_STRING_TRUNCATED, "A warning: pass a larger buffer for the whole string."},
    {MQRC_SELECTOR_NOT_PRESENT, "The bag has no such item."},
    {MQRC_INDEX_ERROR, "Use an index from 0 to the item count minus one."},
    {MQRC_HBAG_ERROR, "Create the bag first; it is gone after mqDeleteBag."},
    {MQRC_SYSTEM_BAG_NOT_DELETABLE, "Delete the result bag that holds it instead."},
    {MQRC_BAG_WRONG_TYPE, "Create the bag with the administration option."},
    {MQRC_SELECTOR_ERROR, "Use a selector the bag calls know."},
    {MQRCCF_COMMAND_FAILED, "Read the reason in the result bag (selector -7)."},
    {MQRCCF_OBJECT_ALREADY_EXISTS, "The queue manager exists already: use it, or delete it first."},
};

template <typename Table>
std::string_view remedy_of(const Table& table, std::int32_t code) {
  for (const Remedy& r : table)
    if (r.code == code) return r.text;
  return {};
}

// A table cell: Markdown would read a bar as a column break.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

int missing = 0;

std::string remedy_or_warn(std::string_view remedy, std::string_view kind, std::int32_t code) {
  if (!remedy.empty()) return cell(remedy);
  std::fprintf(stderr, "vxlink_codes_page: warning: %.*s %d has no remedy\n", static_cast<int>(kind.size()),
               kind.data(), static_cast<int>(code));
  ++missing;
  return "Read the log line that names it.";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vxlink_codes_page OUTPUT.md\n");
    return 2;
  }
  std::ofstream out(argv[1]);
  out << "# Status and reason codes\n\n"
         "<!-- Generated by the build from the libraries' own tables (docs/codes/codes_page.cpp); "
         "do not edit. -->\n\n"
         "Every exported function of courier, quotefeed and creditgate returns a **status**: 100 is success, "
         "101 means nothing more to read, failures are negative. The queue-manager calls underneath leave a "
         "**completion code** (0 ok, 1 warning, 2 failed) and a **reason code**; the log names the reason "
         "(\"Connection to MQSeries QM1 Failed with reason 2059\", followed by a line with its meaning, the "
         "queue manager and the store), and `mqadmin` prints it as `MQRC 2085 (unknown object name)`.\n\n"
         "## Status codes\n\n"
         "| status | name | meaning | what to do |\n|---:|---|---|---|\n";
  for (const vxlink::StatusInfo& s : vxlink::status_table())
    out << "| " << s.code << " | `" << s.name << "` | " << cell(s.text) << " | "
        << remedy_or_warn(remedy_of(kStatusRemedies, s.code), "status", s.code) << " |\n";
  out << "\n## Reason codes\n\n"
         "Warnings (completion code 1) are marked; every other reason but 0 comes with completion code 2.\n\n"
         "| reason | name | meaning | what to do |\n|---:|---|---|---|\n";
  for (const vxlink::mqi::ReasonInfo& r : vxlink::mqi::reason_table()) {
    const bool warning = vxlink::mqi::completion_of(r.code) == MQCC_WARNING;
    out << "| " << r.code << " | `" << r.name << "` | " << cell(r.text) << (warning ? " (warning)" : "")
        << " | " << remedy_or_warn(remedy_of(kReasonRemedies, r.code), "reason", r.code) << " |\n";
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "vxlink_codes_page: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
