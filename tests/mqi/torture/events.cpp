/*
 * Turns an event into one line of text and back. Both directions share one name table and one
 * field order, so an event survives the round trip as long as its word and name hold no blank or
 * newline and are not "-".
 */
#include "tests/mqi/torture/events.hpp"

#include <array>

namespace torture {
namespace {

// The index is the value of EventKind, in both directions: the names must stay in the order of the
// enum.
constexpr std::array<std::string_view, 10> kKindNames = {"spawn", "kill",    "burst",     "reap",   "stop",
                                                         "start", "stall",   "replace",   "terminate", "drained"};

// An empty field would leave two blanks in a row, which split_fields takes as one, and the line
// would have six fields instead of seven.
std::string_view or_dash(const std::string& s) { return s.empty() ? std::string_view("-") : std::string_view(s); }

}  // namespace

std::string format_event(const Event& e) {
  std::string line(kKindNames[static_cast<std::size_t>(e.kind)]);
  for (long long n : {static_cast<long long>(e.begin), static_cast<long long>(e.end), static_cast<long long>(e.pid),
                      static_cast<long long>(e.value)}) {
    line += ' ';
    line += std::to_string(n);
  }
  line += ' ';
  line += or_dash(e.word);
  line += ' ';
  line += or_dash(e.name);
  line += '\n';
  return line;
}

std::optional<Event> parse_event(std::string_view line) {
  std::array<std::string_view, 7> f;
  const std::optional<std::string_view> text = whole_line(line);
  if (!text || !split_fields(*text, f)) return std::nullopt;
  Event e;
  std::size_t kind = 0;
  while (kind < kKindNames.size() && kKindNames[kind] != f[0]) ++kind;
  if (kind == kKindNames.size()) return std::nullopt;
  e.kind = static_cast<EventKind>(kind);
  if (!parse_number(f[1], e.begin) || !parse_number(f[2], e.end) || !parse_number(f[3], e.pid) ||
      !parse_number(f[4], e.value))
    return std::nullopt;
  if (f[5] != "-") e.word = f[5];
  if (f[6] != "-") e.name = f[6];
  return e;
}

}  // namespace torture
