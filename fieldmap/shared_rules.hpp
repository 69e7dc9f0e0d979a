// The rules that the writer and the reader share: which messages are carried, what a name is, which
// value bytes may travel, and the caps that keep a hostile body from costing more than a few
// megabytes or a deep stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fieldmap.h"

namespace vxlink::fieldmap {

inline constexpr std::size_t kNameMax = DM_NAME_MAX;    // longest name delivered or written
inline constexpr std::size_t kValueMax = DM_VALUE_MAX;  // longest value delivered
inline constexpr std::size_t kBodyMax = DM_BODY_MAX;    // longest body read
inline constexpr std::size_t kMaxGroups = 4096;         // groups in one body
inline constexpr std::size_t kMaxFields = 65536;        // fields in one body, groups' included
inline constexpr std::size_t kMaxOpenFormats = 4;       // messages built at once (alerts nest)
// Levels of elements: the message, a group, a field. The tree is walked to this depth and no
// further, so nesting deeper than this is refused without recursion.
inline constexpr std::size_t kMaxDepth = 3;

// The message names that travel as body roots.
inline constexpr std::array<std::string_view, 6> kMessageNames{"LIMIT", "FACISS", "FACAMEND",
                                                               "FACOUT", "FXRAT", "VXMON"};

bool is_message_name(std::string_view name) noexcept;

// What each byte may be in names and values, looked up once per byte on the hot paths.
enum ByteClass : unsigned char {
  kNameStart = 1,     // may begin a name: ASCII letters and '_'
  kNameByte = 2,      // may follow in a name: also digits, '-' and '.'
  kControl = 4,       // never in a value: control bytes other than tab, LF and CR
  kMarkup = 8,        // '<', '>' and '&': a value holding one is written as CDATA
};

inline constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    unsigned char cls = 0;
    if (letter) cls |= kNameStart;
    if (letter || digit || c == '-' || c == '.') cls |= kNameByte;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') cls |= kControl;
    if (c == '<' || c == '>' || c == '&') cls |= kMarkup;
    table[c] = cls;
  }
  return table;
}();

constexpr unsigned char byte_class(char c) noexcept {
  return kByteClass[static_cast<unsigned char>(c)];
}

// An XML name of ASCII letters, digits, '_', '-' and '.', not beginning with a digit, '-' or '.'.
// Nothing wider is written, and the reader refuses any other element name, so a name that was
// read can always be written again.
constexpr bool is_name(std::string_view name) noexcept {
  if (name.empty() || !(byte_class(name.front()) & kNameStart)) return false;
  for (char c : name)
    if (!(byte_class(c) & kNameByte)) return false;
  return true;
}

// The classes of all bytes of a text, or'ed together.
constexpr unsigned char classes_of(std::string_view text) noexcept {
  unsigned char all = 0;
  for (char c : text) all |= byte_class(c);
  return all;
}

// A name as callers hand it over (descriptor entries are padded): without trailing blanks.
constexpr std::string_view trim_name(std::string_view name) noexcept {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// What an operation reports: a status of fieldmap.h and, for a failure, why (a fixed text) and
// the name or text it concerns (may be empty).
struct Outcome {
  std::int32_t status = DM_SUCCESS;
  std::string_view why{};
  std::string_view subject{};
  constexpr bool ok() const noexcept { return status == DM_SUCCESS; }
};

}  // namespace vxlink::fieldmap
