/*
 * Checks the name and text lookups for status codes, with their fallbacks for an unknown code.
 */
#include "interface/status.hpp"

#include <gtest/gtest.h>

#include "courier.h"

namespace {

TEST(StatusTable, NamesAndTextsOfKnownAndUnknownCodes) {
  EXPECT_EQ(vxlink::status_name(tpSUCCESS), "tpSUCCESS");
  EXPECT_EQ(vxlink::status_name(apEMPTYFIELD), "apEMPTYFIELD");
  EXPECT_EQ(vxlink::status_name(-1), "UNKNOWN");
  EXPECT_EQ(vxlink::status_text(-1), "unknown status");
  // Walks the whole table, so a newly added entry is checked too.
  for (const auto& s : vxlink::status_table()) {
    EXPECT_FALSE(s.text.empty()) << s.name;
    EXPECT_TRUE(s.name.starts_with("tp") || s.name.starts_with("ap")) << s.name;
  }
}

}  // namespace
