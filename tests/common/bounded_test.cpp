#include "common/bounded.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CopyBounded, CutsAtWidthAndAlwaysTerminates) {
  struct Case { const char* src; std::size_t copied; const char* stored; };
  const Case cases[] = {
      {"", 0, ""}, {"ab", 2, "ab"}, {"abcde", 5, "abcde"}, {"abcdef", 5, "abcde"}, {"abcdefghij", 5, "abcde"},
  };
  for (const auto& c : cases) {
    char field[8];
    std::memset(field, 'X', sizeof field);
    // The member under test is 6 wide; the two bytes after it stand for the neighbouring member.
    EXPECT_EQ(vxlink::copy_bounded(std::span<char>(field, 6), c.src), c.copied) << c.src;
    EXPECT_STREQ(field, c.stored);
    EXPECT_EQ(field[6], 'X');
    EXPECT_EQ(field[7], 'X');
  }
}

TEST(CopyBounded, EmptyDestinationIsUntouched) {
  char byte = 'X';
  EXPECT_EQ(vxlink::copy_bounded(std::span<char>(&byte, 0), "abc"), 0u);
  EXPECT_EQ(byte, 'X');
}

TEST(FieldView, StopsAtNulOrAtTheFieldEnd) {
  const char terminated[6] = {'0', '2', '.', '0', '0', '\0'};
  const char full[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  EXPECT_EQ(vxlink::field_view(terminated), "02.00");
  EXPECT_EQ(vxlink::field_view(full), "ABCDEF");
  EXPECT_EQ(vxlink::bounded_view(nullptr, 10), "");
  EXPECT_EQ(vxlink::bounded_view("abcdef", 3), "abc");
}

}  // namespace
