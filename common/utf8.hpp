// Text as UTF-8, for the readers that refuse what is no text and the tools that print bytes they
// did not make: one decoder of a sequence, and what counts as a control character.
#pragma once

#include <cstddef>
#include <string_view>

namespace vxlink {

struct Utf8Sequence {
  std::size_t length = 0;  // 1 to 4; 0: the bytes there are no valid UTF-8
  char32_t code = 0;
};

// The UTF-8 sequence at the start of `s` (not empty): its length and code point, or length 0 for
// a byte that starts none, a sequence cut short, an overlong form, a surrogate or a code point
// beyond U+10FFFF.
constexpr Utf8Sequence utf8_at(std::string_view s) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || (lead >= 0xF0 && length != 4) || s.size() < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, code};
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F), which a terminal may act on.
constexpr bool control_character(char32_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether `s` is valid UTF-8 without control characters but the tab: free text.
constexpr bool free_text(std::string_view s) noexcept {
  while (!s.empty()) {
    const Utf8Sequence u = utf8_at(s);
    if (u.length == 0 || (control_character(u.code) && u.code != '\t')) return false;
    s.remove_prefix(u.length);
  }
  return true;
}

// Whether `s` holds printable ASCII alone (space to tilde): the text of codes, dates and amounts.
constexpr bool printable_ascii(std::string_view s) noexcept {
  for (const char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

static_assert(utf8_at("\xC3\xA9").length == 2 && utf8_at("\xC3\xA9").code == 0xE9);
static_assert(utf8_at("\xC2\x9B").code == 0x9B && control_character(0x9B));
static_assert(utf8_at("\xC0\xAF").length == 0 && utf8_at("\xED\xA0\x80").length == 0 && utf8_at("\xFF").length == 0);
static_assert(utf8_at("\xF0\x9F\x98\x80").length == 4 && utf8_at("\xE2\x82").length == 0);
static_assert(free_text("Caf\xC3\xA9\tbar") && !free_text("a\xC2\x9B" "b") && !free_text("\xFF\xFE"));

}  // namespace vxlink
