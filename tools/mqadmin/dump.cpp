/*
 * Stores queue messages in one file and reads them back strictly. After a fixed first line, each
 * message is a record line with two sizes and a hash, then the raw descriptor, the body and a
 * newline; an end line gives the count. decode_dump consumes its view from the front, and the
 * first mismatch rejects the whole file, so a caller never gets part of a dump.
 */
#include "tools/mqadmin/dump.hpp"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vxlink::mqadmin {
namespace {

constexpr std::string_view kFirstLine = "vxlink-queue-dump 1\n";

// FNV-1a over the descriptor and straight on into the body, modulo 2^64. Files already written
// depend on it: a change here makes them fail their check.
std::uint64_t check_of(std::string_view md, std::string_view body) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::string_view part : {md, body})
    for (unsigned char c : part) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Reads "WORD N N ...\n" from the front of `in`: the numbers after `word`, in the given base.
bool read_line(std::string_view& in, std::string_view word, std::vector<std::uint64_t>& numbers, std::size_t count) {
  std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return false;
  std::string_view line = in.substr(0, nl);
  // The space after the word is required, so "messages 1" does not pass for "message". The view
  // `in` moves only when the whole line is accepted.
  if (!line.starts_with(word) || line.size() == word.size() || line[word.size()] != ' ') return false;
  line.remove_prefix(word.size());
  numbers.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (line.empty() || line.front() != ' ') return false;
    line.remove_prefix(1);
    const bool hash = i == 2;  // the third number of a record is its hash
    std::uint64_t v = 0;
    // from_chars skips no blanks, takes no minus sign for an unsigned value, and reports a number
    // beyond 64 bits as an error.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v, hash ? 16 : 10);
    if (ec != std::errc() || end == line.data()) return false;
    // Only the form the writer writes: sizes without leading zeros, the hash in 16 lower-case
    // digits, so that one file has one reading.
    const std::string_view digits(line.data(), static_cast<std::size_t>(end - line.data()));
    // A size of "0" passes and "007" does not; a hash keeps its leading zeros.
    if (hash ? digits.size() != 16 || digits.find_first_of("ABCDEF") != std::string_view::npos
             : digits.size() > 1 && digits.front() == '0')
      return false;
    numbers.push_back(v);
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  }
  if (!line.empty()) return false;
  in.remove_prefix(nl + 1);
  return true;
}

}  // namespace

std::string encode_dump(const std::vector<DumpedMessage>& messages) {
  std::string out(kFirstLine);
  for (const DumpedMessage& m : messages) {
    // The bytes of the structure as they lie in memory, so a dump follows the MQMD layout and byte
    // order of the machine that wrote it.
    std::string_view md(reinterpret_cast<const char*>(&m.md), sizeof m.md);
    // The longest line needs 68 bytes: 8 for the word and space, two sizes of up to 20 digits, 16
    // for the hash, two spaces, the newline and the terminator.
    char line[96];
    std::snprintf(line, sizeof line, "message %zu %zu %016" PRIx64 "\n", md.size(), m.body.size(), check_of(md, m.body));
    out += line;
    out += md;
    out += m.body;
    out += '\n';
  }
  return out + "end " + std::to_string(messages.size()) + "\n";
}

std::optional<std::vector<DumpedMessage>> decode_dump(std::string_view in, std::string& error) {
  if (!in.starts_with(kFirstLine)) {
    error = "not a queue dump of this version (the first line is not \"vxlink-queue-dump 1\")";
    return std::nullopt;
  }
  in.remove_prefix(kFirstLine.size());
  std::vector<DumpedMessage> out;
  std::vector<std::uint64_t> n;
  // Tested only where a record line may start, so a body that contains "end " does not stop the
  // loop.
  while (!in.starts_with("end ")) {
    std::string where = "message " + std::to_string(out.size() + 1) + ": ";
    if (!read_line(in, "message", n, 3)) {
      error = where + "damaged record line (or the end line is missing)";
      return std::nullopt;
    }
    if (n[0] != sizeof(MQMD)) {
      error = where + "a descriptor of " + std::to_string(n[0]) + " bytes, not " + std::to_string(sizeof(MQMD));
      return std::nullopt;
    }
    // Compared without adding the sizes, which come from the file and may wrap around.
    if (n[1] >= in.size() || in.size() - n[1] < n[0] + 1 || in[n[0] + n[1]] != '\n') {
      // The first test keeps the subtraction from wrapping, and n[0] is already known to be
      // sizeof(MQMD). A body of 5 needs at least sizeof(MQMD) + 6 bytes left, the last being the
      // newline.
      error = where + "cut short";
      return std::nullopt;
    }
    std::string_view md = in.substr(0, n[0]), body = in.substr(n[0], n[1]);
    if (check_of(md, body) != n[2]) {
      error = where + "its bytes do not match its check";
      return std::nullopt;
    }
    DumpedMessage m;
    std::memcpy(&m.md, md.data(), sizeof m.md);
    if (std::memcmp(m.md.StrucId, "MD  ", sizeof m.md.StrucId) != 0) {
      error = where + "not a message descriptor";
      return std::nullopt;
    }
    m.body = body;
    out.push_back(std::move(m));
    in.remove_prefix(n[0] + n[1] + 1);
  }
  // The count reveals whole records that were lost, which the checks of the remaining ones cannot.
  // Bytes after the end line are refused as well.
  if (!read_line(in, "end", n, 1) || n[0] != out.size() || !in.empty()) {
    error = "damaged end line: the file holds " + std::to_string(out.size()) + " messages";
    return std::nullopt;
  }
  return out;
}

}  // namespace vxlink::mqadmin
