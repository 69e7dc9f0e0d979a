#include "text.hpp"

#include <cstdio>
#include <ctime>

#include "utf8.hpp"

namespace vxlink::mqadmin {

std::string escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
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
  for (char c : escaped(text)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string iso_time(std::int64_t ms) {
  if (ms <= 0) return {};
  time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string messages(std::size_t n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }

}  // namespace vxlink::mqadmin
