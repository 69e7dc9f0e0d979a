// The tokenizer of every initialization file: bracketed section lines, TOKEN=VALUE items and
// blank lines. Pure functions on string_view, apart from any I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "courier.h"

namespace vxlink::courier {

// ParseString returns the kind as its public number.
enum class LineKind : std::int32_t {
  section = TP_LINE_SECTION,    // "[NAME]"
  item = TP_LINE_ITEM,          // "TOKEN=VALUE"
  blank = TP_LINE_BLANK,        // empty, or only blanks, tabs and line ends
  no_value = TP_LINE_NO_EQUALS, // other text without "="
  no_token = TP_LINE_NO_TOKEN,  // "=" in the first column
};

// What a line holds. name is the section name or the token; both views point into the line,
// trimmed, in their original case.
struct ParsedLine {
  LineKind kind;
  std::string_view name;
  std::string_view value;
};

// Removes from both ends every byte that is a blank or not printable (outside 33..126).
std::string_view trim(std::string_view text) noexcept;

// A section line takes the text after "[" up to a closing "]", without the line end that is
// there (LF or CRLF); an item splits at the first "=", so the value may hold further "=".
ParsedLine parse_line(std::string_view line) noexcept;

// parse_line, logging the kind of line found under the tag "tpParse".
ParsedLine parse_logged(std::string_view line);

// ASCII upper case, whatever the locale.
std::string to_upper(std::string_view text);

// The leading decimal number of a text (optional sign), 0 when there is none; clamped to int32.
std::int32_t leading_number(std::string_view text) noexcept;

}  // namespace vxlink::courier
