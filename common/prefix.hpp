// The one prefix matcher: a name matches a word when it begins with that word; words are tried in
// the order given and the first match wins. Sections and keys of initialization files, descriptor
// entries and parsed field names are all recognised this way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vxlink {

constexpr bool begins_with(std::string_view name, std::string_view word) noexcept {
  return name.substr(0, word.size()) == word;
}

// Index of the first word in `words` that `name` begins with.
constexpr std::optional<std::size_t> match_prefix(std::string_view name,
                                                  std::span<const std::string_view> words) noexcept {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (begins_with(name, words[i])) return i;
  return std::nullopt;
}

// The same over a table of records that carry their word in a member `word`.
template <typename Row>
constexpr const Row* match_prefix_row(std::string_view name, std::span<const Row> rows) noexcept {
  for (const Row& row : rows)
    if (begins_with(name, row.word)) return &row;
  return nullptr;
}

}  // namespace vxlink
