#include "common/prefix.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(MatchPrefix, FirstWordInOrderWins) {
  // "QUEUE" is tried before "PRIMQUEUE"; "QMGR" first of all.
  constexpr std::array<std::string_view, 3> words{"QMGR", "QUEUE", "PRIMQUEUE"};
  struct Case { std::string_view name; std::optional<std::size_t> index; };
  const Case cases[] = {
      {"QMGR", 0}, {"QMGRX", 0}, {"QUEUES", 1}, {"PRIMQUEUE", 2}, {"PRIM", std::nullopt},
      {"", std::nullopt}, {"QM", std::nullopt}, {"qmgr", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vxlink::match_prefix(c.name, words), c.index) << c.name;
}

TEST(MatchPrefix, RowsCarryTheirWord) {
  struct Row { std::string_view word; int section; };
  constexpr std::array<Row, 2> rows{Row{"LOGGING", 4}, Row{"LOCAL_QUEUES", 2}};
  const Row* hit = vxlink::match_prefix_row<Row>("LOGGINGS", rows);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->section, 4);
  EXPECT_EQ(vxlink::match_prefix_row<Row>("LOG", rows), nullptr);
}

}  // namespace
