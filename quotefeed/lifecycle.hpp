// Internals of the FX-rate lifecycle that the record and exchange code share: the configuration
// files, the attach and the FX queue table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "interface/config_files.hpp"
#include "quotefeed/state.hpp"

namespace vxlink::quotefeed {

// ---- Configuration files (config.cpp) --------------------------------------------------------

inline constexpr std::size_t kDescriptorRecordSize = 33;

// Splits one 33-byte descriptor record into its four columns.
DescriptorEntry parse_descriptor(std::span<const char, kDescriptorRecordSize> record) noexcept;

// Loads "apFXRate_desc.dat" from the working directory into the descriptor table. Records beyond
// the table are ignored with a log line; a trailing partial record is dropped.
// Returns tpSUCCESS; tpNODIR without a working directory; tpFAILURE when the file cannot be opened.
std::int32_t load_descriptors();

// Reads the lines of "apinit_fxrate.dat" one at a time; only [PRIMARY_QUEUE] SEND_BR is known.
class InitFileParser {
 public:
  // Takes one line; false when the read must end here (finish() then tells the status).
  bool feed(const interfaces::InitLine& line);
  // tpSUCCESS; tpFAILURE when a line was refused; tpBADPARAM for a SEND_BR longer than a branch.
  std::int32_t finish() const noexcept { return status_; }
  std::string_view sendBranch() const noexcept { return sendBranch_; }

 private:
  bool inPrimary_ = false;
  std::int32_t status_ = tpSUCCESS;
  char sendBranch_[AP_FX_BRANCH_SIZE] = {};
};

// Reads "apinit_fxrate.dat" from the working directory and stores its SEND_BR as the send branch.
// Returns as InitFileParser::finish; tpNODIR without a working directory; tpFAILURE when the file
// cannot be opened.
std::int32_t read_init_file();

// ---- Attaching and the FX queue table (lifecycle.cpp) ----------------------------------------

// The attach of apInitFXRate, inside its boundary: same lines and statuses, also for a sender
// attaching on its own.
std::int32_t init_fx_rate(const char* prefix) noexcept;

// Composes prefix + suffix as the module's queue name. Returns tpSUCCESS, or tpBADPARAM with a log
// line under tag when the name would be longer than a queue name (the queue name is then empty).
std::int32_t compose_queue_name(std::string_view prefix, std::string_view suffix, const char* tag);

// The FX queue table index of the queue name, opening the queue with the action (mode 0) in the
// first free entry when it is new. Returns -1 when the table is full or the open failed, -2 when
// the transport refused the name.
int find_queue_slot(const char* name, std::int32_t action);

}  // namespace vxlink::quotefeed
