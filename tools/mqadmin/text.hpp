// How mqadmin writes bytes it did not make: escaped for a terminal, quoted for the command
// language, as JSON strings, and times as ISO 8601.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxlink::mqadmin {

// Printable ASCII as it is, a backslash doubled, \n \r \t, and every other byte as \xNN, so that
// a line shows every byte of `bytes` and no byte can act on the terminal.
std::string escaped(std::string_view bytes);

// Text for a terminal that keeps what is readable: printable ASCII and valid UTF-8 as they are,
// a backslash doubled, and every control character (C0, DEL, C1) and every byte that is no
// UTF-8 as \xNN, so that no value can act on the terminal.
std::string terminal_text(std::string_view text);

// A value of the command language in quotes: a quote doubled, other bytes as escaped() writes them.
std::string quoted(std::string_view text);

// A JSON string of `text`: valid UTF-8 as it is, every byte that is no UTF-8 taken as Latin-1
// (the character set of older bodies), control characters escaped.
std::string json_string(std::string_view text);

// A fixed-width text field of a record, up to its terminator, trailing blanks dropped.
std::string field_text(const char* field, std::size_t width);

// Bytes as upper-case hexadecimal digits, two a byte: how message and correlation ids show.
std::string hex_digits(const unsigned char* bytes, std::size_t n);

// "1 message", "N messages".
std::string messages(std::size_t n);

// Unix milliseconds as "YYYY-MM-DDTHH:MM:SSZ" (UTC); 0 as "".
std::string iso_time(std::int64_t ms);

}  // namespace vxlink::mqadmin
