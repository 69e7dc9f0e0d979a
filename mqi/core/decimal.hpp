// Numbers read from text that outside parties wrote (URLs, settings, stored catalogues, message
// properties): the whole text is the number, with no blank, sign other than '-', or suffix.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace vxlink::mqi {

// `text` read whole as a decimal number of type T; nullopt for anything else.
template <typename T>
std::optional<T> decimal(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The same, and nullopt outside [low, high].
template <typename T>
std::optional<T> decimal_within(std::string_view text, T low, T high) {
  auto value = decimal<T>(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace vxlink::mqi
