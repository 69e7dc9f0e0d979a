// Which backend of mqi a test runs on. The default backend (the embedded queue manager) needs
// nothing; every other one is reached through the URL in MQI_TEST_<SERVER>_URL, <SERVER> being
// the backend's name (or the name of another server of it, such as "amqp_cluster") in capitals,
// as scripts/test-broker.sh exports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vxlink::testing {

// The backends built into mqi, the default first: the parameters of every suite that runs on each.
std::vector<std::string> built_backends();

// True for the backend an unset MQI_SERVER selects.
bool is_default_backend(std::string_view backend);

struct BackendServer {
  std::string_view name{};       // the server's name in MQI_TEST_<NAME>_URL; empty: the backend's
  // Writes the password of MQI_PASSWORD_FILE into the URL, so that a test can check that no file
  // of its run shows it; else the client reads it from that file itself.
  bool password_in_url = false;
};

// Points MQI_SERVER at `backend` for this test and the processes it starts: unset for the
// default backend, else the URL of its server. False, with a failure saying which variable is
// missing, when the server is not named.
bool select_backend(std::string_view backend, const BackendServer& server = {});

}  // namespace vxlink::testing
