// The base of the system tests: each case runs once per backend built into mqi, the embedded queue
// manager in a store of the test's own, any other on its test server, reached with the password
// written into the URL, so that a test can check that no file of its run shows it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/queue_manager.hpp"
#include "tests/support/scratch_test.hpp"

namespace vxlink::testing {

// On a server: no file under `dir` holds the password of MQI_SERVER.
inline void expect_no_password_in(const std::filesystem::path& dir) {
  const char* server = getenv("MQI_SERVER");
  if (!server) return;
  const std::string url = server;
  const std::size_t colon = url.find(':', 5), at = url.find('@');
  ASSERT_TRUE(colon != std::string::npos && at != std::string::npos && at > colon);
  const std::string password = url.substr(colon + 1, at - colon - 1);
  ASSERT_GE(password.size(), 8u) << "the password read back from the URL";
  for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
    if (!file.is_regular_file()) continue;
    std::stringstream text;
    text << std::ifstream(file.path()).rdbuf();
    EXPECT_EQ(text.str().find(password), std::string::npos) << "the password is in " << file.path();
  }
}

class SystemTest : public BackendTest {
 protected:
  // Makes the scratch directory /tmp/<prefix>.XXXXXX, selects the backend and creates the queue
  // manager `name` (qm_: with the process id on a server) with `commands`. Use it under
  // ASSERT_NO_FATAL_FAILURE.
  void begin(std::string_view prefix, const std::string& name, const std::string& commands) {
    ASSERT_TRUE(enter_backend(prefix, {.password_in_url = true}));
    qm_ = qmgr_name(name);
    ASSERT_TRUE(make_queue_manager(store(), qm_, commands));
  }
  // A queue manager on a server outlives the test: deleted, after the check that no file of the
  // run holds the password.
  void TearDown() override {
    if (on_server() && !qm_.empty()) {
      admin({"delete", "--force", qm_});
      expect_no_password_in(dir());
    }
    BackendTest::TearDown();
  }

  ProcessResult admin(std::vector<std::string> args, const std::string& input = {}) const {
    return mqadmin(store(), std::move(args), input);
  }

  std::string qm_;
};

}  // namespace vxlink::testing
