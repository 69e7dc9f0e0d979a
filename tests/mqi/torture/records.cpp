/*
 * Writes and reads the lines of a worker's log, and supplies the line tools that the event log
 * uses too. Reading goes from whole_line, which rejects a line cut short, through split_fields to
 * parse_number, and one bad field rejects the whole record. AppendLog puts finished lines into a
 * file.
 */
#include "tests/mqi/torture/records.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace torture {
namespace {

// In the order of Act, which is the index. "cmit>" is the mark made before a commit, "cmit" the
// commit itself.
constexpr std::array<std::string_view, kActs> kActNames = {"conn", "open", "put", "get", "cmit>", "cmit", "back", "disc"};

}  // namespace

std::string_view act_name(Act act) { return kActNames[static_cast<std::size_t>(act)]; }

std::string format_record(const Record& r) {
  std::string line;
  line.reserve(96);
  line.append(act_name(r.act));
  for (long long n : {static_cast<long long>(r.begin), static_cast<long long>(r.end), static_cast<long long>(r.reason),
                      static_cast<long long>(r.wait_ms), static_cast<long long>(r.backout_count),
                      static_cast<long long>(r.priority), static_cast<long long>(r.persistent)}) {
    line += ' ';
    line += std::to_string(n);
  }
  line += ' ';
  // The dash keeps the ninth field in place when there is no body; parse_record turns it back into
  // an empty one, so a body of just "-" would be read as none.
  line += r.body.empty() ? std::string_view("-") : std::string_view(r.body);
  line += '\n';
  return line;
}

// Runs of blanks count as one: "a  b" fills two fields and fails for three. The fields are views
// into text, which must outlive them.
bool split_fields(std::string_view text, std::span<std::string_view> fields) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    // The last field has no blank after it; find then gives npos, which is cut back to the end of
    // the text.
    const std::size_t blank = std::min(text.find(' ', at), text.size());
    if (n == fields.size()) return false;
    fields[n++] = text.substr(at, blank - at);
    at = blank;
  }
  return n == fields.size();
}

std::optional<std::string_view> whole_line(std::string_view line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  return line.substr(0, line.size() - 1);
}

std::optional<Record> parse_record(std::string_view line) {
  std::array<std::string_view, 9> f;
  const std::optional<std::string_view> text = whole_line(line);
  if (!text || !split_fields(*text, f)) return std::nullopt;
  Record r;
  std::size_t act = 0;
  while (act < kActs && kActNames[act] != f[0]) ++act;
  if (act == kActs) return std::nullopt;
  r.act = static_cast<Act>(act);
  int persistent = 0;
  if (!parse_number(f[1], r.begin) || !parse_number(f[2], r.end) || !parse_number(f[3], r.reason) ||
      !parse_number(f[4], r.wait_ms) || !parse_number(f[5], r.backout_count) || !parse_number(f[6], r.priority) ||
      !parse_number(f[7], persistent))
    return std::nullopt;
  r.persistent = persistent != 0;
  if (f[8] != "-") r.body = f[8];
  return r;
}

// O_APPEND moves to the end of the file with each write, so lines already there are kept, even
// those of another process with the file open.
AppendLog::AppendLog(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path);
}

AppendLog::~AppendLog() { ::close(fd_); }

// EINTR means that nothing was written, so repeating the call cannot double a line.
void AppendLog::write(std::string_view line) const {
  // A regular file takes a line this short whole; only a SIGKILL in the middle can cut it.
  while (::write(fd_, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace torture
