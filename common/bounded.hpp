// Bounded copies into fixed-width, NUL-terminated character fields, and bounded reads out of them.
// Every text that lands in a record member goes through copy_bounded; every member that may lack its
// terminator (received headers, files) is read through field_view.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vxlink {

// Copies at most dst.size() - 1 bytes of src into dst and terminates it. Returns the number of
// bytes copied, which is less than src.size() when src was cut. An empty dst is left untouched.
std::size_t copy_bounded(std::span<char> dst, std::string_view src) noexcept;

// True when src fits into dst with its terminator.
constexpr bool fits(std::span<const char> dst, std::string_view src) noexcept {
  return src.size() < dst.size();
}

// The text held in a fixed-width field: up to the first NUL, or the whole field when it has none.
std::string_view field_view(std::span<const char> field) noexcept;

// The text behind a pointer the caller gave, read no further than max bytes. Null gives empty.
std::string_view bounded_view(const char* text, std::size_t max) noexcept;

// Fixed-width array helpers: the width is taken from the array itself, so no call site names it.
template <std::size_t N>
std::size_t copy_bounded(char (&dst)[N], std::string_view src) noexcept {
  return copy_bounded(std::span<char>(dst, N), src);
}
template <std::size_t N>
std::string_view field_view(const char (&field)[N]) noexcept {
  return field_view(std::span<const char>(field, N));
}

}  // namespace vxlink
