// Which backend each MQI_SERVER value selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "mqi/core/registry.hpp"
#include "mqi_backend_list.hpp"

namespace vxlink::mqi {
namespace {

struct Case {
  const char* server;  // nullptr: MQI_SERVER unset
  const char* backend;  // nullptr: refused as not built in
};

TEST(Registry, MqiServerSelectsTheBackendOfItsScheme) {
  // The broker's URLs select it where it is built in, and nothing where it is not.
  const char* broker = std::ranges::count(kBuiltBackends, "amqp") ? "amqp" : nullptr;
  const Case cases[] = {
      {nullptr, "sqlite"},
      {"", "sqlite"},
      {"amqp://guest:guest@localhost:5672/", broker},
      {"amqps://app:pw@broker.example:5671/prod", broker},
      {"amqp://h1,h2:5673", broker},
      {"AMQP://localhost", nullptr},
      {"amqpx://localhost", nullptr},
      {"http://localhost", nullptr},
      {"localhost", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server ? c.server : "(unset)");
    if (c.server)
      setenv("MQI_SERVER", c.server, 1);
    else
      unsetenv("MQI_SERVER");
    const Backend* b = configured_backend();
    if (c.backend == nullptr) {
      EXPECT_EQ(b, nullptr);
    } else {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->name(), c.backend);
    }
  }
  unsetenv("MQI_SERVER");
}

TEST(Registry, EveryBackendIsNamedOnceAndTheDefaultAloneAnswersAnUnsetServer) {
  const auto names = backend_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "sqlite");
  EXPECT_EQ(&default_backend(), backend_by_name("sqlite"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Backend* b = backend_by_name(names[i]);
    ASSERT_NE(b, nullptr) << names[i];
    EXPECT_EQ(b->name(), names[i]);
    EXPECT_FALSE(b->schemes().empty()) << names[i];
    for (std::string_view scheme : b->schemes()) EXPECT_EQ(scheme.empty(), i == 0) << names[i];
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  }
}

}  // namespace
}  // namespace vxlink::mqi
