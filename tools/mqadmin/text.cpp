#include "tools/mqadmin/text.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/utf8.hpp"

namespace vxlink::mqadmin {

std::string escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Unsigned, so that byte 0xE9 compares above 0x7F and prints as \xe9 rather than sign-extended.
  for (const unsigned char c : bytes) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence u = utf8_at(text);
    if (u.length > 0 && !control_character(u.code)) {
      out.append(u.code == '\\' ? "\\\\" : text.substr(0, u.length));
      text.remove_prefix(u.length);
      continue;
    }
    // A control character, or a byte that is no UTF-8: each of its bytes shown.
    const std::size_t bytes = u.length > 0 ? u.length : 1;
    out.append(escaped(text.substr(0, bytes)));
    text.remove_prefix(bytes);
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  // Quotes are doubled after escaping, which adds none of its own: it's becomes 'it''s', the form
  // next_token reads.
  for (char c : escaped(text)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  const auto code = [&](unsigned c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
    out += escaped;
  };
  while (!text.empty()) {
    const Utf8Sequence u = utf8_at(text);
    if (u.length == 0) {
      code(static_cast<unsigned char>(text.front()));  // no UTF-8: the byte as Latin-1
      text.remove_prefix(1);
      continue;
    }
    if (u.code == '"' || u.code == '\\') out.append("\\").append(1, static_cast<char>(u.code));
    // Controls, and the two separators a script's string literal cannot hold, are escaped.
    else if (control_character(u.code) || u.code == 0x2028 || u.code == 0x2029) code(static_cast<unsigned>(u.code));
    else out.append(text.substr(0, u.length));
    text.remove_prefix(u.length);
  }
  return out + "\"";
}

std::string field_text(const char* field, std::size_t width) {
  std::string s(field, strnlen(field, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string iso_time(std::int64_t ms) {
  // Negative times also give "". Below, division drops the milliseconds: 1999 gives
  // 1970-01-01T00:00:01Z.
  if (ms <= 0) return {};
  time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string hex_digits(const unsigned char* bytes, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out += two;
  }
  return out;
}

std::string messages(std::size_t n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }

}  // namespace vxlink::mqadmin
