// The interface's own files in the working directory: the descriptor file that names the fields of
// the body, and the initialization file that names the branch of a sender attaching on its own.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bounded.hpp"
#include "lifecycle.hpp"
#include "log.hpp"
#include "prefix.hpp"

namespace vxlink::quotefeed {
namespace {

constexpr char kDescFile[] = "apFXRate_desc.dat";
constexpr char kInitFile[] = "apinit_fxrate.dat";
constexpr char kDescTag[] = "apFXLoadDataDesc";

// Kinds of line that ParseString reports.
constexpr std::int32_t kSection = 2, kItem = 3, kBlank = 4;

// A file of the working directory opened for reading, closed on every way out.
class ReadFile {
 public:
  ReadFile(const char* dir, const char* name) : status_(siOpenFile(dir, name, SI_READ, &file_)) {}
  ~ReadFile() {
    if (file_ != nullptr) siCloseFile(file_);
  }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  std::int32_t status() const noexcept { return file_ == nullptr && status_ == tpSUCCESS ? tpFILEFAIL : status_; }
  FILE* get() const noexcept { return file_; }

 private:
  FILE* file_ = nullptr;
  std::int32_t status_;
};

}  // namespace

bool working_directory(std::span<char> dir) noexcept {
  if (dir.size() < 2 || getcwd(dir.data(), dir.size() - 1) == nullptr) {
    if (!dir.empty()) dir[0] = '\0';
    return false;
  }
  std::strcat(dir.data(), "/");  // getcwd left room for it
  return true;
}

DescriptorEntry parse_descriptor(std::span<const char, kDescriptorRecordSize> record) noexcept {
  DescriptorEntry entry{};
  copy_bounded(entry.first, field_view(record.subspan<0, 8>()));
  copy_bounded(entry.name, field_view(record.subspan<8, 16>()));
  copy_bounded(entry.third, field_view(record.subspan<24, 4>()));
  copy_bounded(entry.fourth, field_view(record.subspan<29, 3>()));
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
  fxState.descriptors = {};
  char record[kDescriptorRecordSize];
  int count = 0;
  int ignored = 0;
  while (sifread(record, sizeof record, 1, file.get()) == tpSUCCESS) {
    if (count < kDescriptorEntries)
      fxState.descriptors[count++] = parse_descriptor(record);
    else
      ++ignored;
  }
  if (ignored > 0)
    log_f(kDescTag, kWarning, 0, "FX Rate Descriptor File holds %d records beyond the first %d, ignored",
          ignored, kDescriptorEntries);
  fxState.descriptorsLoaded = true;
  return tpSUCCESS;
}

bool InitFileParser::feed(const char* line) {
  char token[TP_TOKEN_SIZE];
  char value[TP_TOKEN_SIZE];
  switch (ParseString(line, token, value)) {
    case kBlank: return true;
    case kSection:
      inPrimary_ = begins_with(token, "PRIMARY_QUEUE");
      if (!inPrimary_) status_ = tpFAILURE;
      return true;
    case kItem:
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
  if (fxState.initFileName[0] == '\0') copy_bounded(fxState.initFileName, kInitFile);
  if (!working_directory(fxState.initFileDir)) return tpNODIR;
  ReadFile file(fxState.initFileDir, fxState.initFileName);
  if (file.status() != tpSUCCESS) return tpFAILURE;
  InitFileParser parser;
  char line[TP_LINE_SIZE];
  while (siReadFile(line, file.get()) == tpSUCCESS)
    if (!parser.feed(line)) break;
  copy_bounded(fxState.sendBranch, parser.sendBranch());
  return parser.finish();
}

}  // namespace vxlink::quotefeed
