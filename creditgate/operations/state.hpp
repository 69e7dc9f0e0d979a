// limState: the process-wide state of the limit interface (settings, attached mark, primary queue,
// destination queue table, message key and number), and the operations on its configuration.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "creditgate/content/descriptors.hpp"

namespace vxlink::creditgate {

inline constexpr std::int32_t kAttached = TP_CONN_INITIALIZED;
inline constexpr std::size_t kDestQueues = 32;

// A destination queue opened on demand; an empty name marks a free entry.
struct LimQueue {
  std::int32_t handle;  // transport slot returned by tpOpenQ
  char name[256];
};

struct LimState {
  char client[8];    // CLIENT: at most 7 characters
  char server[6];    // SERVER: queue names use its first 3 characters
  char branch[4];    // BRANCH: 3 characters
  char tranTyp[19];  // TRANTYP: the request queue type a server or IBS receiver reads
  std::int32_t initialized;   // kAttached while attached, else 0
  std::int32_t primaryQueue;  // transport slot of the attached primary queue
  std::int32_t tempQueue;     // the attach's tempQueue flag, kept for reconnection
  std::array<LimQueue, kDestQueues> destQueues;
  char queueName[256];        // where request and receive queue names are composed
  char interMsgKey[41];       // key of the next message sent
  std::int32_t msgNumber;     // limit messages handed to the transport; never reset
  char initDir[2048];
  char descDir[2048];
  char initFileName[256];
  char descFileName[256];
};

extern LimState limState;

// The internals below log under the tags their lines have always carried ("apibsReadInit",
// "apibsLoadDataDesc", "LocateLimQue"), which are not their names.

// Clears the settings, the mark, the primary queue, directories, file names, the message key and
// every destination entry. The message number stays. Returns tpSUCCESS.
std::int32_t reset_state() noexcept;

// Fills the four settings from "apinit_limit.dat" in the working directory; values longer than
// their member are cut with a log line. Returns tpSUCCESS; tpNODIR when the working directory is
// unknown; tpOPENFAIL when the file cannot be opened; tpFAILURE for a key line before any [APPS]
// section or a line that is neither section, key line nor blank (both logged).
std::int32_t read_limit_init() noexcept;

// Loads every descriptor table of a role (1 to 4) in order; other roles load nothing.
// Returns tpSUCCESS, or the status of the first file that fails (tables before it stay loaded).
std::int32_t load_role_descriptors(std::int32_t role) noexcept;

// Loads one descriptor file of the working directory into its table: record k into slot k;
// records beyond the capacity and a trailing partial record are ignored with a log line; slots
// beyond the last record keep what they held. Returns tpSUCCESS; tpNODIR when the working
// directory is unknown; tpFAILURE when the file cannot be opened.
std::int32_t load_data_desc(std::string_view file, std::span<LimFieldDesc> table) noexcept;

// Index of the destination entry named exactly name, or -1.
int find_limit_queue(std::string_view name) noexcept;

// Claims the first free destination entry and opens the queue for it (by the transport's own
// declaration: input when its initialization file declares the queue, output otherwise).
// Returns tpSUCCESS with the entry's index; tpFAILURE when all entries are in use; the status of
// tpOpenQ when the open fails (the entry stays free).
std::int32_t locate_limit_queue(std::string_view name, int& index) noexcept;

// Forgets every destination entry, after the transport connection they were opened on ended.
void drop_destination_queues() noexcept;

}  // namespace vxlink::creditgate
