// What a caller reads to explain a failed call: the meaning of a reason and where the embedded
// queue manager lives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mqi.h"

namespace {

TEST(Diagnostics, ReasonTextsComeFromTheClientsTable) {
  EXPECT_STREQ(mqReasonText(MQRC_Q_MGR_NOT_AVAILABLE), "queue manager not available");
  EXPECT_STREQ(mqReasonText(MQRC_UNKNOWN_OBJECT_NAME), "unknown object name");
  EXPECT_STREQ(mqReasonText(-12345), "unknown reason");
}

TEST(Diagnostics, StoreDirectoryFollowsTheStoreRootRuleAndNeverOverflows) {
  setenv("MQI_STORE_DIR", "/srv/mq", 1);
  char buffer[16];
  EXPECT_EQ(mqStoreDirectory("QM1", sizeof buffer, buffer), 11);
  EXPECT_STREQ(buffer, "/srv/mq/QM1");
  // Too small: nothing written, the length needed returned.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(mqStoreDirectory("QM1", 11, buffer), 11);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(mqStoreDirectory("QM1", 0, nullptr), 11);
  EXPECT_EQ(mqStoreDirectory(nullptr, sizeof buffer, buffer), -1);
  unsetenv("MQI_STORE_DIR");
  setenv("XDG_STATE_HOME", "/st", 1);
  EXPECT_EQ(mqStoreDirectory("QM1", sizeof buffer, buffer), 11);
  EXPECT_STREQ(buffer, "/st/mqi/QM1");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
