// The interface's own files in the working directory: the descriptor file that names the fields of
// the body, and the initialization file that names the branch of a sender attaching on its own.
#include "common/bounded.hpp"
#include "interface/config_files.hpp"
#include "quotefeed/lifecycle.hpp"
#include "quotefeed/log.hpp"
#include "common/prefix.hpp"

namespace vxlink::quotefeed {
namespace {

constexpr char kDescFile[] = "apFXRate_desc.dat";
constexpr char kInitFile[] = "apinit_fxrate.dat";
constexpr char kDescTag[] = "apFXLoadDataDesc";

using interfaces::ReadFile;
using interfaces::working_directory;

}  // namespace

// The columns of a record, each as wide as its member less the terminator: first, name and third
// side by side, a blank, fourth, and the line's end.
constexpr std::size_t kNameAt = sizeof DescriptorEntry::first - 1;
constexpr std::size_t kThirdAt = kNameAt + sizeof DescriptorEntry::name - 1;
constexpr std::size_t kFourthAt = kThirdAt + sizeof DescriptorEntry::third - 1 + 1;
static_assert(kFourthAt + sizeof DescriptorEntry::fourth - 1 + 1 == kDescriptorRecordSize);

DescriptorEntry parse_descriptor(std::span<const char, kDescriptorRecordSize> record) noexcept {
  DescriptorEntry entry{};
  copy_bounded(entry.first, field_view(record.subspan<0, kNameAt>()));
  copy_bounded(entry.name, field_view(record.subspan<kNameAt, kThirdAt - kNameAt>()));
  copy_bounded(entry.third, field_view(record.subspan<kThirdAt, sizeof DescriptorEntry::third - 1>()));
  copy_bounded(entry.fourth, field_view(record.subspan<kFourthAt, sizeof DescriptorEntry::fourth - 1>()));
  return entry;
}

std::int32_t load_descriptors() {
  copy_bounded(fxState.descFileName, kDescFile);
  if (!working_directory(fxState.descFileDir)) return tpNODIR;
  ReadFile file(fxState.descFileDir, fxState.descFileName);
  if (file.status() != tpSUCCESS) {
    log_f(kDescTag, kError, 0, "Failure to find FX Rate Descriptor File, returned:[%ld]", long{file.status()});
    return tpFAILURE;
  }
  // Cleared only once the file has opened, so a failed load keeps the earlier entries, and a
  // shorter file leaves no old ones behind.
  fxState.descriptors = {};
  char record[kDescriptorRecordSize];
  int count = 0;
  const std::size_t read = interfaces::for_each_record(file.get(), record, [&count](std::span<const char> r) {
    // The bound protects the array: count stops at kDescriptorEntries while surplus records still
    // reach this callback, which lets the difference below tell how many were dropped.
    if (count < kDescriptorEntries) fxState.descriptors[count++] = parse_descriptor(r.first<kDescriptorRecordSize>());
  });
  const int ignored = static_cast<int>(read) - count;
  if (ignored > 0)
    log_f(kDescTag, kWarning, 0, "FX Rate Descriptor File holds %d records beyond the first %d, ignored",
          ignored, kDescriptorEntries);
  // connect_transport tests this flag to skip a second load when the process is connected already.
  fxState.descriptorsLoaded = true;
  return tpSUCCESS;
}

// The result and status_ are separate: a wrong section or a bad item inside the primary section
// marks a fault yet returns true, while an item outside it or an unknown line kind returns false.
// No branch resets status_ to success, so a later good line does not hide an earlier fault.
bool InitFileParser::feed(const interfaces::InitLine& line) {
  const char* token = line.token;
  const char* value = line.value;
  switch (line.kind) {
    case TP_LINE_BLANK: return true;
    case TP_LINE_SECTION:
      inPrimary_ = begins_with(token, "PRIMARY_QUEUE");
      if (!inPrimary_) status_ = tpFAILURE;
      return true;
    case TP_LINE_ITEM:
      if (!inPrimary_) {
        status_ = tpFAILURE;
        return false;
      }
      if (!begins_with(token, "SEND_BR")) {
        status_ = tpFAILURE;
      } else if (!fits(sendBranch_, value)) {
        // A cut branch would name another branch's queues.
        log_f("apfxrate", kError, 0, "SEND_BR:[%s] is longer than %d characters", value, AP_FX_BRANCH_SIZE - 1);
        status_ = tpBADPARAM;
      } else {
        copy_bounded(sendBranch_, value);
      }
      return true;
    default:
      status_ = tpFAILURE;
      return false;
  }
}

std::int32_t read_init_file() {
  // A file name already set in fxState is kept; the default only fills an empty one.
  if (fxState.initFileName[0] == '\0') copy_bounded(fxState.initFileName, kInitFile);
  if (!working_directory(fxState.initFileDir)) return tpNODIR;
  ReadFile file(fxState.initFileDir, fxState.initFileName);
  if (file.status() != tpSUCCESS) return tpFAILURE;
  InitFileParser parser;
  interfaces::for_each_init_line(file.get(), [&parser](const interfaces::InitLine& line) { return parser.feed(line); });
  // Copied whatever the parser's verdict, so the branch may be set or empty after a fault; callers
  // must go by the returned status.
  copy_bounded(fxState.sendBranch, parser.sendBranch());
  return parser.finish();
}

}  // namespace vxlink::quotefeed
