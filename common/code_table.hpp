// A table of codes with their names and meanings, as the libraries' status codes and the message
// queue's reason codes are kept: one row per code, read by the log lines, the tools and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vxlink {

template <typename Code>
struct CodeInfo {
  Code code;
  std::string_view name;
  std::string_view text;
};

namespace code_table_detail {
// Called only when two rows share a code: being no constant expression, it stops the build there.
inline void two_rows_share_a_code() {}
}  // namespace code_table_detail

// The rows, and what an unknown code reads as. Made at compile time only; a code given twice does
// not compile.
template <typename Code, std::size_t N>
class CodeTable {
 public:
  consteval CodeTable(const std::array<CodeInfo<Code>, N>& rows, std::string_view unknown_name,
                      std::string_view unknown_text)
      : rows_(rows), unknown_{Code{}, unknown_name, unknown_text} {
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = i + 1; j < N; ++j)
        if (rows_[i].code == rows_[j].code) code_table_detail::two_rows_share_a_code();
  }

  constexpr std::span<const CodeInfo<Code>> rows() const noexcept { return rows_; }

  // The row of a code, or nullptr.
  constexpr const CodeInfo<Code>* find(Code code) const noexcept {
    for (const CodeInfo<Code>& row : rows_)
      if (row.code == code) return &row;
    return nullptr;
  }
  constexpr std::string_view name(Code code) const noexcept {
    const CodeInfo<Code>* row = find(code);
    return row ? row->name : unknown_.name;
  }
  constexpr std::string_view text(Code code) const noexcept {
    const CodeInfo<Code>* row = find(code);
    return row ? row->text : unknown_.text;
  }

 private:
  std::array<CodeInfo<Code>, N> rows_;
  CodeInfo<Code> unknown_;
};

}  // namespace vxlink
