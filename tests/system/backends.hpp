// The backends the system tests run on: the embedded queue manager in a store of the test's own,
// and, when mqi is built with it, the broker that MQI_TEST_AMQP_URL names, reached with the
// password written into the URL, so that a test can check that no file of its run shows it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vxlink::testing {

inline std::vector<std::string> system_backends() {
#ifdef MQI_WITH_AMQP
  return {"sqlite", "amqp"};
#else
  return {"sqlite"};
#endif
}

// Points MQI_SERVER at `backend` for this test and the processes it starts, and returns the name
// its queue manager gets: `name` in the test's own store, `name` and the process id on the broker,
// whose queue managers are shared by every test running at the same time.
inline std::string select_backend(const std::string& backend, const std::string& name) {
  if (backend != "amqp") {
    unsetenv("MQI_SERVER");
    return name;
  }
  const char* url = getenv("MQI_TEST_AMQP_URL");
  const char* file = getenv("MQI_PASSWORD_FILE");
  EXPECT_TRUE(url && file) << "MQI_TEST_AMQP_URL and MQI_PASSWORD_FILE name the test broker";
  if (!url || !file) return name;
  std::string password;
  std::ifstream(file) >> password;
  std::string with(url);
  with.insert(with.find('@'), ":" + password);
  setenv("MQI_SERVER", with.c_str(), 1);
  return name + std::to_string(getpid());
}

// On the broker: no file under `dir` holds the password of MQI_SERVER.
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

}  // namespace vxlink::testing
