// Connecting a test to its queue manager through the public calls of the client.
#pragma once

#include <gtest/gtest.h>
#include <mqi.h>

#include <string>

namespace vxlink::testing {

// Connects to queue manager `qm`. With `reason`, the reason is handed back (the handle stays
// MQHC_UNUSABLE_HCONN on failure); without it, anything but success fails the test.
inline MQHCONN connect_qmgr(const std::string& qm, MQLONG* reason = nullptr) {
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQLONG cc, rc;
  MQCONN(qm.c_str(), &h, &cc, &rc);
  if (reason) *reason = rc;
  else EXPECT_EQ(rc, MQRC_NONE) << "connecting to " << qm;
  return h;
}

}  // namespace vxlink::testing
