/*
 * Splits one text line into a kind, a name and a value without copying: parse_line looks at the
 * first character, then for the first equals sign, and hands back trimmed views. parse_logged adds
 * a log entry, and ParseString copies the upper-cased parts into the caller's arrays.
 */
#include "courier/init_parse.hpp"

#include <charconv>
#include <limits>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"

namespace vxlink::courier {
namespace {

bool kept(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127;
}

// Narrower than what trim drops: a line holding only the byte 0x01 is no_value, not blank.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && !kept(text.front())) text.remove_prefix(1);
  while (!text.empty() && !kept(text.back())) text.remove_suffix(1);
  return text;
}

ParsedLine parse_line(std::string_view line) noexcept {
  if (line.empty()) return {LineKind::blank, {}, {}};
  if (line.front() == '[') {
    // Trimming drops the line end that is there, so the closing bracket is the last byte left.
    std::string_view name = trim(line.substr(1));
    // The closing bracket is optional, so "[LOGGING" and "[LOGGING]" with a CRLF both give
    // "LOGGING".
    if (name.ends_with(']')) name.remove_suffix(1);
    return {LineKind::section, trim(name), {}};
  }
  const std::size_t equals = line.find('=');
  // Only the first column counts here: " =5" becomes an item with an empty name.
  if (equals == 0) return {LineKind::no_token, {}, {}};
  if (equals != std::string_view::npos)
    return {LineKind::item, trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
  for (char c : line)
    if (!is_white(c)) return {LineKind::no_value, {}, {}};
  return {LineKind::blank, {}, {}};
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::int32_t leading_number(std::string_view text) noexcept {
  // from_chars accepts a minus sign but no plus, and skips no blanks: "+12ab" gives 12, " 12"
  // gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // On overflow from_chars leaves n unchanged, so the sign has to come from the text.
  if (error == std::errc::result_out_of_range)
    return text.starts_with('-') ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  if (error != std::errc{}) return 0;
  // 3000000000 fits long long but not int32, and becomes 2147483647.
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

// The returned views point into line, so its buffer must outlive them; only the logged copies are
// upper-cased.
ParsedLine parse_logged(std::string_view line) {
  const ParsedLine parsed = parse_line(line);
  switch (parsed.kind) {
    case LineKind::section: log_f("tpParse", kInfo, 1, "SECTION:%s", to_upper(parsed.name).c_str()); break;
    case LineKind::item:
      log_f("tpParse", kInfo, 1, "TV:%s/%s", to_upper(parsed.name).c_str(), to_upper(parsed.value).c_str());
      break;
    case LineKind::no_token: log_info("tpParse", kInfo, 1, "NO TOKEN"); break;
    case LineKind::no_value: log_info("tpParse", kInfo, 1, "NO VALUE FOUND"); break;
    case LineKind::blank: break;
  }
  return parsed;
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

// Both arrays need room for TP_TOKEN_SIZE bytes. A section fills token only, and a line that is
// neither section nor item leaves both as they were.
extern "C" COURIER_API int32_t ParseString(const char* line, char* token, char* value) {
  if (line == nullptr || token == nullptr || value == nullptr) return bad_argument("ParseString", "NULL pointer");
  return guarded("ParseString", [&] {
    const ParsedLine parsed = parse_logged(line);
    if (parsed.kind == LineKind::section || parsed.kind == LineKind::item)
      vxlink::copy_bounded(std::span<char>(token, TP_TOKEN_SIZE), to_upper(parsed.name));
    if (parsed.kind == LineKind::item)
      vxlink::copy_bounded(std::span<char>(value, TP_TOKEN_SIZE), to_upper(parsed.value));
    return static_cast<std::int32_t>(parsed.kind);
  });
}
