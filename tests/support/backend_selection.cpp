/*
 * Translates the choice of a backend into the environment variable MQI_SERVER, which is cleared
 * for the first built backend and otherwise set from a per-server URL variable. A missing URL or
 * password is recorded as a test failure and also returned as false.
 */
#include "tests/support/backend_selection.hpp"

#include "mqi_backend_list.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <fstream>

namespace vxlink::testing {

std::vector<std::string> built_backends() {
  return {vxlink::mqi::kBuiltBackends.begin(), vxlink::mqi::kBuiltBackends.end()};
}

bool is_default_backend(std::string_view backend) { return backend == vxlink::mqi::kBuiltBackends.front(); }

bool select_backend(std::string_view backend, const BackendServer& server) {
  if (is_default_backend(backend)) {
    unsetenv("MQI_SERVER");
    return true;
  }
  // The name "amqp_cluster" gives MQI_TEST_AMQP_CLUSTER_URL, since the loop below capitalizes the
  // whole string.
  std::string var = "MQI_TEST_" + std::string(server.name.empty() ? backend : server.name) + "_URL";
  for (char& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* url = getenv(var.c_str());
  if (!url) {
    ADD_FAILURE() << var << " must name the server for backend " << backend;
    return false;
  }
  std::string with(url);
  if (server.password_in_url) {
    const char* file = getenv("MQI_PASSWORD_FILE");
    std::string password;
    if (file) std::ifstream(file) >> password;
    const std::size_t at = with.find('@');
    if (password.empty() || at == std::string::npos) {
      ADD_FAILURE() << "MQI_PASSWORD_FILE must hold the password of the user in " << var;
      return false;
    }
    // The password goes in front of the first '@', so "user@host" becomes "user:password@host".
    with.insert(at, ":" + password);
  }
  setenv("MQI_SERVER", with.c_str(), 1);
  return true;
}

}  // namespace vxlink::testing
