/*
 * Cuts text to fit fixed-width fields and measures text that may lack its terminator, without
 * allocating.
 */
#include "common/bounded.hpp"

#include <algorithm>
#include <cstring>

namespace vxlink {

std::size_t copy_bounded(std::span<char> dst, std::string_view src) noexcept {
  if (dst.empty()) return 0;
  const std::size_t n = std::min(src.size(), dst.size() - 1);
  // memmove because src may overlap dst; an empty src may carry a null pointer.
  if (n > 0) std::memmove(dst.data(), src.data(), n);
  dst[n] = '\0';
  return n;
}

std::string_view field_view(std::span<const char> field) noexcept {
  const void* nul = std::memchr(field.data(), '\0', field.size());
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data())
                            : field.size();
  return {field.data(), n};
}

std::string_view bounded_view(const char* text, std::size_t max) noexcept {
  if (text == nullptr) return {};
  // The view points into the caller's text, which must outlive it.
  return {text, strnlen(text, max)};
}

}  // namespace vxlink
