// Which backend each MQI_SERVER value selects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/registry.hpp"

namespace vxlink::mqi {
namespace {

struct Case {
  const char* server;  // nullptr: MQI_SERVER unset
  const char* backend;  // nullptr: refused as not built in
};

TEST(Registry, MqiServerSelectsTheBackendOfItsScheme) {
  const Case cases[] = {
      {nullptr, "sqlite"},
      {"", "sqlite"},
#ifdef MQI_WITH_AMQP
      {"amqp://guest:guest@localhost:5672/", "amqp"},
      {"amqps://app:pw@broker.example:5671/prod", "amqp"},
      {"amqp://h1,h2:5673", "amqp"},
#else
      {"amqp://localhost", nullptr},
      {"amqps://localhost", nullptr},
#endif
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

TEST(Registry, EveryBackendIsNamedOnce) {
  const auto names = backend_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "sqlite");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(backend_by_name(names[i])->name(), names[i]);
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  }
}

}  // namespace
}  // namespace vxlink::mqi
