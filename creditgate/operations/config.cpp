// Configuration of the limit interface: clearing limState, reading "apinit_limit.dat", loading
// descriptor files, and the destination queue table.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "common/bounded.hpp"
#include "interface/config_files.hpp"
#include "courier.h"
#include "creditgate/log.hpp"
#include "creditgate/operations/state.hpp"
#include "common/prefix.hpp"

namespace vxlink::creditgate {

LimState limState{};

namespace {

constexpr char kInitFile[] = "apinit_limit.dat";

using interfaces::InitLine;
using interfaces::ReadFile;
using interfaces::working_directory;

// Ties a key word to the limState member it fills. The member is reached through a function, so
// the table can be constant while the span is formed at the moment of storing.
struct Setting {
  std::string_view word;
  std::span<char> (*member)();
};

constexpr Setting kSettings[] = {
    {"CLIENT", [] { return std::span<char>(limState.client); }},
    {"SERVER", [] { return std::span<char>(limState.server); }},
    {"BRANCH", [] { return std::span<char>(limState.branch); }},
    {"TRANTYP", [] { return std::span<char>(limState.tranTyp); }},
};

// Stores a setting; false for a value longer than its member, which is refused rather than cut:
// the settings name queues, and a cut name names another queue.
bool store_setting(std::string_view key, std::string_view value) {
  const Setting* setting = match_prefix_row(key, std::span<const Setting>(kSettings));
  // An unknown key is not an error: it is skipped without a line, and the rest of the file is
  // still read.
  if (setting == nullptr) return true;
  const std::span<char> member = setting->member();
  // One character of the member is kept for the terminating zero, so a member of 8 characters
  // takes a value of 7 and refuses one of 8.
  if (!fits(member, value)) {
    log_f("apibsReadInit", kError, 0, "Value of %.*s longer than %zu characters refused: [%.*s]",
          static_cast<int>(setting->word.size()), setting->word.data(), member.size() - 1,
          static_cast<int>(value.size()), value.data());
    return false;
  }
  copy_bounded(member, value);
  return true;
}

// The status starts as success and is only ever changed to tpFAILURE, at which point the callback
// returns false. Settings stored before the bad line stay in limState.
std::int32_t read_lines(std::FILE* file) {
  bool apps = false;
  std::int32_t status = tpSUCCESS;
  interfaces::for_each_init_line(file, [&](const InitLine& line) {
    switch (line.kind) {
      case TP_LINE_SECTION:
        // Once seen, an APPS section accepts key lines for the rest of the file.
        if (begins_with(line.token, "APPS")) apps = true;
        return true;
      case TP_LINE_ITEM:
        if (!apps) {
          log_f("apibsReadInit", kError, 0, "Key line %d of %s comes before the [APPS] section", line.number,
                kInitFile);
          status = tpFAILURE;
          return false;
        }
        if (!store_setting(line.token, line.value)) status = tpFAILURE;
        return status == tpSUCCESS;
      case TP_LINE_BLANK: return true;
      default:
        log_f("apibsReadInit", kError, 0, "Line %d of %s is not a section, key line or blank line", line.number,
              kInitFile);
        status = tpFAILURE;
        return false;
    }
  });
  return status;
}

// Fills limState from the file in the working directory, so it must run after reset_state, which
// would wipe the settings again. Any failure to open the file is reported as tpOPENFAIL; the
// original status appears only in the log line.
std::int32_t read_init() {
  copy_bounded(limState.initFileName, kInitFile);
  if (!working_directory(limState.initDir)) return tpNODIR;
  const ReadFile file(limState.initDir, limState.initFileName);
  if (file.status() != tpSUCCESS) {
    log_f("apibsReadInit", kError, 0, "Failure to find Limit Initialization File in [%s], returned:[%ld]",
          limState.initDir, static_cast<long>(file.status()));
    return tpOPENFAIL;
  }
  return read_lines(file.get());
}

// Splits a fixed-width record: characters 0 to 15 are the name and 16 to 18 the attributes. The
// record must therefore hold at least 19 characters, and the name member 17 with its terminator.
void store_record(LimFieldDesc& slot, std::span<const char> record) {
  std::copy_n(record.data(), 16, slot.name);
  slot.name[16] = '\0';
  std::copy_n(record.data() + 16, 3, slot.attributes);
  slot.end = '\0';
}

// Reads a descriptor file into the caller's table. Surplus records and a partial last record cause
// warnings only; slots beyond the last stored record are not touched.
std::int32_t load_file(std::string_view fileName, std::span<LimFieldDesc> table) {
  constexpr const char* kTag = "apibsLoadDataDesc";
  copy_bounded(limState.descFileName, fileName);
  if (!working_directory(limState.descDir)) return tpNODIR;
  const ReadFile file(limState.descDir, limState.descFileName);
  if (file.status() != tpSUCCESS) {
    log_f(kTag, kError, 0, "Failure to find Descriptor File [%s], returned:[%ld]", limState.descFileName,
          static_cast<long>(file.status()));
    return tpFAILURE;
  }
  char record[kDescRecordSize];
  std::size_t stored = 0;
  const std::size_t count = interfaces::for_each_record(file.get(), record, [&](std::span<const char> r) {
    // Storing stops when the table is full, but counting goes on. With 3 slots and 5 records,
    // stored ends at 3 while count reaches 5, which triggers the warning below.
    if (stored < table.size()) store_record(table[stored++], r);
  });
  if (count > table.size())
    log_f(kTag, kWarning, 1, "Descriptor File [%s] holds %zu records, only the first %zu are used",
          limState.descFileName, count, table.size());
  // The position after the last read shows how many bytes were consumed. Two full records and 5
  // more bytes leave a remainder of 5. A failed ftell gives -1 and skips the check.
  const long end = std::ftell(file.get());
  if (end > 0 && static_cast<std::size_t>(end) % kDescRecordSize != 0)
    log_f(kTag, kWarning, 1, "Descriptor File [%s] ends with a partial record of %zu bytes, ignored",
          limState.descFileName, static_cast<std::size_t>(end) % kDescRecordSize);
  return tpSUCCESS;
}

}  // namespace

// The message number is carried over the reset so that numbering continues across a new attach
// instead of starting again. Settings, queue handles and the attached mark are all cleared.
std::int32_t reset_state() noexcept {
  const std::int32_t msgNumber = limState.msgNumber;
  limState = LimState{};
  limState.msgNumber = msgNumber;
  return tpSUCCESS;
}

std::int32_t read_limit_init() noexcept { return guarded("apibsReadInit", read_init); }

std::int32_t load_data_desc(std::string_view file, std::span<LimFieldDesc> table) noexcept {
  return guarded("apibsLoadDataDesc", [&] { return load_file(file, table); });
}

// Stops at the first file that fails; tables loaded before it stay filled.
std::int32_t load_role_descriptors(std::int32_t role) noexcept {
  for (const DescFile& desc : descriptor_files()) {
    if (desc.role != role) continue;
    if (const std::int32_t status = load_data_desc(desc.file, descriptor_slots(desc.table)); status != tpSUCCESS)
      return status;
  }
  return tpSUCCESS;
}

// Compares whole names and skips free slots, which are marked by an empty name. Returns -1 when
// the queue is not in the table.
int find_limit_queue(std::string_view name) noexcept {
  for (std::size_t i = 0; i < limState.destQueues.size(); ++i) {
    const LimQueue& entry = limState.destQueues[i];
    if (entry.name[0] != '\0' && field_view(entry.name) == name) return static_cast<int>(i);
  }
  return -1;
}

// Opens the queue and records it in the first free slot. It does not check whether the name is
// already present, so find_limit_queue must be asked first or the queue takes a second slot. A
// full table gives tpFAILURE with nothing opened.
std::int32_t locate_limit_queue(std::string_view name, int& index) noexcept {
  return guarded("LocateLimQue", [&] {
    for (std::size_t i = 0; i < limState.destQueues.size(); ++i) {
      LimQueue& entry = limState.destQueues[i];
      if (entry.name[0] != '\0') continue;
      const std::string text(name);
      log_f("LocateLimQue", kInfo, 1, "looking for queue [%s]", text.c_str());
      std::int32_t handle = 0;
      const std::int32_t status = tpOpenQ(TP_OPEN_BY_MODE, text.c_str(), &handle, 0, 0, 0);
      if (status != tpSUCCESS) return status;
      // The slot is filled only after a successful open, so a failed one leaves it free and index
      // unchanged.
      entry.handle = handle;
      copy_bounded(entry.name, name);
      index = static_cast<int>(i);
      return tpSUCCESS;
    }
    return tpFAILURE;
  });
}

// Forgets the handles without closing them. reattach calls this right after tpExitConn, when they
// belong to a connection that has ended.
void drop_destination_queues() noexcept { limState.destQueues = {}; }

}  // namespace vxlink::creditgate
