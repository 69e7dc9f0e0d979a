// The broker backend's parsers, apart from any broker: the server URL with its password sources
// and masking, and the catalogue text.
#include "backends/amqp/address.hpp"
#include "backends/amqp/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace vxlink::mqi;
using namespace vxlink::mqi::amqp;

TEST(BrokerAddress, UrlsParseOrAreRefusedWithAReason) {
  struct Row {
    const char* url;
    bool ok;
    bool tls;
    const char *user, *password, *host;
    int port;
    const char* vhost;
  } rows[] = {
      {"amqp://app@broker:5673/prod", true, false, "app", "", "broker", 5673, "prod"},
      {"amqp://app:s%40cret@broker/%2f", true, false, "app", "s@cret", "broker", 5672, "/"},
      {"amqps://app:pw@10.0.0.7", true, true, "app", "pw", "10.0.0.7", 5671, "/"},
      {"amqp://a:b:c@h:1/v", true, false, "a", "b:c", "h", 1, "v"},
      {"http://app@broker/", false}, {"amqp://broker:5672/v", false}, {"amqp://:pw@broker", false},
      {"amqp://app@:5672", false}, {"amqp://app@broker:0", false}, {"amqp://app@broker:99999", false},
      {"amqp://app@broker:56x", false}, {"amqp://app:%4@broker", false}, {"amqp://app@broker/%zz", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    std::string error;
    auto a = parse_address(r.url, error);
    ASSERT_EQ(a.has_value(), r.ok) << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a->tls, r.tls);
    EXPECT_EQ(a->user, r.user);
    EXPECT_EQ(a->password, r.password);
    EXPECT_EQ(a->host, r.host);
    EXPECT_EQ(a->port, r.port);
    EXPECT_EQ(a->vhost, r.vhost);
  }
}

TEST(BrokerAddress, PasswordComesFromUrlThenVariableThenFileAndIsMaskedEverywhere) {
  char dir[] = "/tmp/mqi-address-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/password";
  std::ofstream(file) << "from-file\nsecond line\n";
  struct Row {
    const char *url, *variable, *file, *password, *masked;
  } rows[] = {
      {"amqp://app:from-url@h:1/v", "from-variable", file.c_str(), "from-url", "amqp://app:****@h:1/v"},
      {"amqp://app@h:1/v", "from-variable", file.c_str(), "from-variable", "amqp://app:****@h:1/v"},
      {"amqp://app@h:1/v", nullptr, file.c_str(), "from-file", "amqp://app:****@h:1/v"},
      {"amqps://app@h/", nullptr, nullptr, "", "amqps://app@h:5671/"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.password);
    setenv("MQI_SERVER", r.url, 1);
    r.variable ? setenv("MQI_PASSWORD", r.variable, 1) : unsetenv("MQI_PASSWORD");
    r.file ? setenv("MQI_PASSWORD_FILE", r.file, 1) : unsetenv("MQI_PASSWORD_FILE");
    std::string error;
    auto a = configured_address(error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->password, r.password);
    EXPECT_EQ(masked(*a), r.masked);
  }
  setenv("MQI_PASSWORD_FILE", (std::string(dir) + "/missing").c_str(), 1);
  unsetenv("MQI_PASSWORD");
  setenv("MQI_SERVER", "amqp://app@h/", 1);
  std::string error;
  EXPECT_FALSE(configured_address(error));
  EXPECT_EQ(error.find("missing"), std::string::npos) << "the error names the variable, not the path";
  unsetenv("MQI_SERVER");
  unsetenv("MQI_PASSWORD_FILE");
  std::filesystem::remove_all(dir);
}

TEST(BrokerCatalogue, DefinitionsSurviveTheTextAndDamagedTextIsRefused) {
  QueueDef plain;
  plain.name = "APP.IN/1";
  QueueDef odd;
  odd.name = "ODD";
  odd.max_depth = 7;
  odd.max_msg_length = 16;
  odd.default_persistent = true;
  odd.default_priority = 9;
  odd.description = "tab\there\nand a newline";
  QueueDef model;
  model.name = "SYSTEM.DEFAULT.MODEL.QUEUE";
  model.type = MQQT_MODEL;
  std::string text = encode_catalogue({plain, odd, model});
  auto back = decode_catalogue(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].name, "APP.IN/1");
  EXPECT_EQ((*back)[1].max_depth, 7);
  EXPECT_EQ((*back)[1].max_msg_length, 16);
  EXPECT_TRUE((*back)[1].default_persistent);
  EXPECT_EQ((*back)[1].default_priority, 9);
  EXPECT_EQ((*back)[1].description, "tab here and a newline") << "control characters become blanks";
  EXPECT_EQ((*back)[2].type, MQQT_MODEL);
  ASSERT_NE(find_queue(*back, "ODD"), nullptr);
  EXPECT_EQ(find_queue(*back, "NONE"), nullptr);

  const char* damaged[] = {
      "",
      "mqi-catalogue 2\n",
      "mqi-catalogue 1",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\t\n" "Q\t1\t5000\t100\t0\t0\t\n",  // twice
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\n",                                   // a field short
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\tx\ty\n",                             // one too many
      "mqi-catalogue 1\nQ\t3\t5000\t100\t0\t0\t\n",                                 // no such type
      "mqi-catalogue 1\nQ\t1\t-1\t100\t0\t0\t\n",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t10\t\n",
      "mqi-catalogue 1\nBAD NAME\t1\t5000\t100\t0\t0\t\n",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\t",                                   // no line end
  };
  for (const char* t : damaged) EXPECT_FALSE(decode_catalogue(t)) << t;
}

// The backout attributes and the dead-letter queue need the second format; without them the
// first is written, so that clients that know only it still read the catalogue.
TEST(BrokerCatalogue, BackoutAttributesTravelInTheSecondFormat) {
  QueueDef plain;
  plain.name = "Q";
  EXPECT_TRUE(encode_catalogue({plain}).starts_with("mqi-catalogue 1\n"));
  QueueDef poisoned = plain;
  poisoned.backout_threshold = 3;
  poisoned.backout_queue = "Q.BACKOUT";
  Catalogue queues{poisoned};
  queues.qmgr.dead_letter_queue = "DLQ";
  std::string text = encode_catalogue(queues);
  EXPECT_TRUE(text.starts_with("mqi-catalogue 2\nQMGR\tDLQ\n"));
  auto back = decode_catalogue(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->qmgr.dead_letter_queue, "DLQ");
  EXPECT_EQ(back->at(0).backout_threshold, 3);
  EXPECT_EQ(back->at(0).backout_queue, "Q.BACKOUT");
  const char* damaged[] = {
      "mqi-catalogue 2\nQ\t1\t5000\t100\t0\t0\t0\t\t\n",               // no QMGR line
      "mqi-catalogue 2\nQMGR\tBAD NAME\n",
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t\n",             // a format-1 line
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t-1\t\t\n",
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t1\tBAD NAME\t\n",
  };
  for (const char* t : damaged) EXPECT_FALSE(decode_catalogue(t)) << t;
}

}  // namespace
