// The broker backend's parsers, apart from any broker: the server URL with its password sources
// and masking, the catalogue text, and the names and ids of the message properties.
#include "mqi/backends/amqp/address.hpp"
#include "mqi/backends/amqp/catalogue.hpp"
#include "mqi/backends/amqp/properties.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vxlink::mqi;
using namespace vxlink::mqi::amqp;

TEST(BrokerAddress, UrlsParseOrAreRefusedWithAReason) {
  struct Row {
    const char* url;
    bool ok;
    // What a URL that parses holds; a refused one leaves them unset.
    bool tls = false;
    const char *user = "", *password = "", *host = "";
    int port = 0;
    const char* vhost = "";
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
    EXPECT_EQ(a->password.view(), r.password);
    ASSERT_EQ(a->endpoints.size(), 1u);
    EXPECT_EQ(a->endpoints[0].host, r.host);
    EXPECT_EQ(a->endpoints[0].port, r.port);
    EXPECT_EQ(a->vhost, r.vhost);
  }
}

TEST(BrokerAddress, SeveralNodesOfAClusterInOneUrl) {
  std::string error;
  auto a = parse_address("amqps://app:pw@h1:5673,h2,10.0.0.3:5675/prod", error);
  ASSERT_TRUE(a) << error;
  ASSERT_EQ(a->endpoints.size(), 3u);
  EXPECT_EQ(a->endpoints[1].host, "h2");
  EXPECT_EQ(a->endpoints[1].port, 5671) << "each node without a port has the scheme's";
  EXPECT_EQ(a->endpoints[2].port, 5675);
  EXPECT_EQ(masked(*a), "amqps://app:****@h1:5673,h2:5671,10.0.0.3:5675/prod");
  EXPECT_EQ(masked(*a, 2), "amqps://app:****@10.0.0.3:5675/prod");
  for (const char* bad : {"amqp://app@h1,,h2/v", "amqp://app@h1,/v", "amqp://app@h1,:5673/v", "amqp://app@h1,h2:0/v"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_address(bad, error));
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
    EXPECT_EQ(a->password.view(), r.password);
    EXPECT_EQ(masked(*a), r.masked);
  }
  // Files that give no password, refused at once: none, a FIFO (no hang), a device, a directory,
  // an empty file; the error names the variable and the file.
  const std::string empty = std::string(dir) + "/empty";
  std::ofstream{empty};
  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {std::string(dir) + "/missing", fifo, std::string("/dev/zero"), std::string(dir), empty}) {
    SCOPED_TRACE(bad);
    setenv("MQI_PASSWORD_FILE", bad.c_str(), 1);
    unsetenv("MQI_PASSWORD");
    setenv("MQI_SERVER", "amqp://app@h/", 1);
    std::string error;
    EXPECT_FALSE(configured_address(error));
    EXPECT_NE(error.find("MQI_PASSWORD_FILE"), std::string::npos) << error;
    EXPECT_NE(error.find("(" + bad + ")"), std::string::npos) << error;
  }
  unsetenv("MQI_SERVER");
  unsetenv("MQI_PASSWORD_FILE");
  std::filesystem::remove_all(dir);
}

// A password file others may read, or reached through a link, is used but said to be so.
TEST(BrokerAddress, ExposedPasswordFileIsUsedWithAWarning) {
  char dir[] = "/tmp/mqi-address-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/password", link = std::string(dir) + "/link";
  std::ofstream(file) << "secret\n";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const char* quiet = std::getenv("MQI_QUIET");
  const std::string was_quiet = quiet ? quiet : "";
  unsetenv("MQI_QUIET");
  unsetenv("MQI_PASSWORD");
  setenv("MQI_SERVER", "amqp://app@h/", 1);
  struct Row {
    mode_t mode;
    const std::string* path;
    const char* warning;  // nullptr: none
  } rows[] = {{0600, &file, nullptr},
              {0644, &file, "MQI_PASSWORD_FILE may be read by other users"},
              {0640, &file, "MQI_PASSWORD_FILE may be read by other users"},
              {0600, &link, "MQI_PASSWORD_FILE is a symbolic link"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(*r.path + " " + std::to_string(r.mode));
    ASSERT_EQ(chmod(file.c_str(), r.mode), 0);
    setenv("MQI_PASSWORD_FILE", r.path->c_str(), 1);
    std::string error;
    testing::internal::CaptureStderr();
    auto a = configured_address(error);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->password.view(), "secret");
    if (r.warning) EXPECT_NE(said.find(r.warning), std::string::npos) << said;
    else EXPECT_EQ(said, "");
    EXPECT_EQ(said.find("secret"), std::string::npos);
  }
  if (quiet) setenv("MQI_QUIET", was_quiet.c_str(), 1);
  unsetenv("MQI_SERVER");
  unsetenv("MQI_PASSWORD_FILE");
  std::filesystem::remove_all(dir);
}

TEST(BrokerAddress, TimingsComeFromTheEnvironmentWithinBounds) {
  setenv("MQI_SERVER", "amqp://app:pw@h/", 1);
  struct Row {
    const char *request, *heartbeat;  // nullptr: unset
    int request_seconds, heartbeat_seconds;  // 0: refused
  } rows[] = {
      {nullptr, nullptr, 30, 60}, {"", "", 30, 60},   {"5", "2", 5, 2},      {"3600", "1", 3600, 1},
      {"0", nullptr, 0, 0},       {"3601", nullptr, 0, 0}, {"5s", nullptr, 0, 0}, {" 5", nullptr, 0, 0},
      {nullptr, "-1", 0, 0},      {nullptr, "1e3", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.request ? r.request : "unset") + " / " + (r.heartbeat ? r.heartbeat : "unset"));
    r.request ? setenv("MQI_REQUEST_TIMEOUT", r.request, 1) : unsetenv("MQI_REQUEST_TIMEOUT");
    r.heartbeat ? setenv("MQI_HEARTBEAT", r.heartbeat, 1) : unsetenv("MQI_HEARTBEAT");
    std::string error;
    auto a = configured_address(error);
    if (r.request_seconds == 0) {
      EXPECT_FALSE(a);
      EXPECT_NE(error.find(r.request && *r.request ? "MQI_REQUEST_TIMEOUT" : "MQI_HEARTBEAT"), std::string::npos)
          << error;
      continue;
    }
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->request_seconds, r.request_seconds);
    EXPECT_EQ(a->heartbeat_seconds, r.heartbeat_seconds);
  }
  unsetenv("MQI_REQUEST_TIMEOUT");
  unsetenv("MQI_HEARTBEAT");
  unsetenv("MQI_SERVER");
}

TEST(BrokerAddress, TheNodeOrderComesFromTheEnvironment) {
  setenv("MQI_SERVER", "amqp://app:pw@h1,h2/", 1);
  struct Row {
    const char* order;  // nullptr: unset
    bool valid, spread;
  } rows[] = {{nullptr, true, true}, {"spread", true, true}, {"listed", true, false}, {"first", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.order ? r.order : "unset");
    r.order ? setenv("MQI_NODE_ORDER", r.order, 1) : unsetenv("MQI_NODE_ORDER");
    std::string error;
    auto a = configured_address(error);
    ASSERT_EQ(a.has_value(), r.valid) << error;
    if (a) EXPECT_EQ(a->spread, r.spread);
    else EXPECT_NE(error.find("MQI_NODE_ORDER"), std::string::npos) << error;
  }
  unsetenv("MQI_NODE_ORDER");
  unsetenv("MQI_SERVER");
}

TEST(BrokerAddress, APasswordLeavesNoCopyBehindWhenMoved) {
  Secret first;
  first.assign("hunter2");
  const char* old = first.c_str();  // the buffer stays first's own (short strings live inside)
  Secret second(std::move(first));
  EXPECT_EQ(second.view(), "hunter2");
  EXPECT_EQ(std::string(old, 7), std::string(7, '\0')) << "the moved-from bytes are cleared";
  std::string text = "to be wiped";
  wipe(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(text.data(), 11), std::string(11, '\0'));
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
  odd.replicated = true;
  Catalogue catalogue;
  catalogue.replicated = true;
  catalogue.queues = {plain, odd, model};
  std::string text = encode_catalogue(catalogue);
  auto decoded = decode_catalogue(text);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->replicated);
  const auto* back = &decoded->queues;
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].name, "APP.IN/1");
  EXPECT_EQ((*back)[0].replicated, false) << "unset is stored as classic";
  EXPECT_EQ((*back)[1].max_depth, 7);
  EXPECT_EQ((*back)[1].max_msg_length, 16);
  EXPECT_TRUE((*back)[1].default_persistent);
  EXPECT_EQ((*back)[1].default_priority, 9);
  EXPECT_EQ((*back)[1].replicated, true);
  EXPECT_EQ((*back)[1].description, "tab here and a newline") << "control characters become blanks";
  EXPECT_EQ((*back)[2].type, MQQT_MODEL);
  ASSERT_NE(find_queue(*decoded, "ODD"), nullptr);
  EXPECT_EQ(find_queue(*decoded, "NONE"), nullptr);
}


TEST(BrokerProperties, ReplyToNamesTheBrokerQueueAndComesBackWhole) {
  struct Row {
    const char *reply_to, *queue, *qmgr;
  } rows[] = {
      {"QM1/Q.A", "Q.A", "QM1"},                        // a queue of a queue manager
      {"X.REPLY", "/X.REPLY", ""},                      // a broker queue outside them
      {"amq.gen-Jz_9", "/amq.gen%2DJz_9", ""},
      {"a/b-c", "/a%2Fb%2Dc", ""},                      // not a queue name after the '/'
      {"%41", "/%2541", ""},
      {"QM//X", "/QM%2F%2FX", ""},
      {"0123456789012345678901234567890123456789012345678", "", ""},  // does not fit: not cut
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reply_to);
    MQMD md = {MQMD_DEFAULT};
    EXPECT_EQ(reply_fields_of(r.reply_to, md), *r.queue != '\0');
    EXPECT_EQ(std::string(md.ReplyToQ, strnlen(md.ReplyToQ, sizeof md.ReplyToQ)), r.queue);
    EXPECT_EQ(std::string(md.ReplyToQMgr, strnlen(md.ReplyToQMgr, sizeof md.ReplyToQMgr)), r.qmgr);
    if (*r.queue) {
      EXPECT_EQ(reply_to_of(md, "OWN"), r.reply_to);
    }
  }
  MQMD own = {MQMD_DEFAULT};
  std::strcpy(own.ReplyToQ, "R1");
  EXPECT_EQ(reply_to_of(own, "OWN"), "OWN/R1") << "a blank queue manager is the connection's own";
}

TEST(BrokerProperties, IdsAreTextWhenPrintableAndPaddedElseHex) {
  struct Row {
    std::string id, text;
    bool hex;
  } rows[] = {
      {"abc" + std::string(21, '\0'), "abc", false},
      {"A B" + std::string(21, ' '), "A B", false},
      {std::string(24, '\0'), "", false},
      {std::string("ab\0c", 4) + std::string(20, '\0'), "61620063" + std::string(40, '0'), true},  // NUL inside
      {"\x01" + std::string(23, 'x'), "01" + std::string(23 * 2, ' '), true},  // a control byte
  };
  for (std::size_t i = 2; i < rows[4].text.size(); i += 2) rows[4].text.replace(i, 2, "78");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    bool hex = !r.hex;
    EXPECT_EQ(id_text(reinterpret_cast<const MQBYTE*>(r.id.data()), hex), r.text);
    EXPECT_EQ(hex, r.hex);
  }
}

TEST(BrokerProperties, AMessageWithoutIdGetsOneFromItsWholeContent) {
  Properties p;
  p.correlation_id = "abc";
  p.other_headers = std::string("k\0v", 3);
  MQBYTE first[MQ_MSG_ID_LENGTH], again[MQ_MSG_ID_LENGTH];
  derived_msg_id(p, "body", first);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 4), "VXAM");
  derived_msg_id(p, "body", again);
  EXPECT_EQ(std::memcmp(first, again, sizeof first), 0);
  auto differs = [&](const Properties& q, std::string_view body) {
    MQBYTE other[MQ_MSG_ID_LENGTH];
    derived_msg_id(q, body, other);
    return std::memcmp(first, other, sizeof first) != 0;
  };
  EXPECT_TRUE(differs(p, "bodx"));
  Properties header = p;
  header.other_headers = std::string("k\0w", 3);
  EXPECT_TRUE(differs(header, "body"));
  Properties moved = p;  // a field's text moved to another field is another message
  moved.correlation_id.reset();
  moved.type = "abc";
  EXPECT_TRUE(differs(moved, "body"));
  // A message_id that fits is the MsgId itself; a longer one gives a derived, stable id.
  p.message_id = std::string(30, 'm');
  MQMD md = descriptor_from(p, "body");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(md.MsgId), 4), "VXAM");
  EXPECT_EQ(std::memcmp(md.MsgId, descriptor_from(p, "body").MsgId, sizeof md.MsgId), 0);
}

// Each catalogue is written in the lowest format that holds it, so that clients that know only
// the earlier formats still read it: the backout attributes and the dead-letter queue need the
// second, replication the third.
TEST(BrokerCatalogue, TheLowestFormatThatHoldsTheCatalogueIsWritten) {
  QueueDef plain;
  plain.name = "Q";
  QueueDef poisoned = plain;
  poisoned.backout_threshold = 3;
  poisoned.backout_queue = "Q.BACKOUT";
  QueueDef replicated = plain;
  replicated.replicated = true;
  QueueDef both = poisoned;
  both.replicated = true;
  QueueDef classic = plain;
  classic.name = "C";
  classic.replicated = false;
  struct Row {
    const char* what;
    bool replicated_default;
    std::string deadq;
    std::vector<QueueDef> queues;
    const char* text;
  } rows[] = {
      {"nothing later", false, "", {plain, classic}, "mqi-catalogue 1\nQ\t1\t5000\t4194304\t0\t0\t\nC\t1\t5000\t4194304\t0\t0\t\n"},
      {"a backout queue", false, "", {poisoned}, "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t4194304\t0\t0\t3\tQ.BACKOUT\t\n"},
      {"a dead-letter queue", false, "DLQ", {plain}, "mqi-catalogue 2\nQMGR\tDLQ\nQ\t1\t5000\t4194304\t0\t0\t0\t\t\n"},
      {"a replicated queue", false, "", {replicated, classic},
       "mqi-catalogue 3 classic\nQMGR\t\nQ\t1\t5000\t4194304\t0\t0\t0\t\t1\t\nC\t1\t5000\t4194304\t0\t0\t0\t\t0\t\n"},
      {"a replicating queue manager", true, "", {},
       "mqi-catalogue 3 replicated\nQMGR\t\n"},
      {"everything", true, "DLQ", {both},
       "mqi-catalogue 3 replicated\nQMGR\tDLQ\nQ\t1\t5000\t4194304\t0\t0\t3\tQ.BACKOUT\t1\t\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Catalogue catalogue;
    catalogue.replicated = r.replicated_default;
    catalogue.qmgr.dead_letter_queue = r.deadq;
    catalogue.queues = r.queues;
    std::string text = encode_catalogue(catalogue);
    EXPECT_EQ(text, r.text);
    auto back = decode_catalogue(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->replicated, r.replicated_default);
    EXPECT_EQ(back->qmgr.dead_letter_queue, r.deadq);
    ASSERT_EQ(back->queues.size(), r.queues.size());
    for (std::size_t i = 0; i < r.queues.size(); ++i) {
      EXPECT_EQ(back->queues[i].backout_threshold, r.queues[i].backout_threshold);
      EXPECT_EQ(back->queues[i].backout_queue, r.queues[i].backout_queue);
      EXPECT_EQ(back->queues[i].replicated, r.queues[i].replicated.value_or(false)) << "unset is stored as classic";
    }
  }
}

// Every format is read, its queues classic before the third; damage in any is refused whole.
TEST(BrokerCatalogue, EveryFormatIsReadAndDamageRefused) {
  auto first = decode_catalogue("mqi-catalogue 1\nOLD\t1\t5000\t100\t1\t3\tkept\n");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->replicated);
  EXPECT_EQ(first->qmgr.dead_letter_queue, "");
  ASSERT_EQ(first->queues.size(), 1u);
  EXPECT_EQ(first->queues[0].replicated, false);
  EXPECT_EQ(first->queues[0].max_msg_length, 100);
  EXPECT_EQ(first->queues[0].description, "kept");
  auto second = decode_catalogue("mqi-catalogue 2\nQMGR\tDLQ\nOLD\t1\t5000\t100\t1\t3\t2\tBQ\tkept\n");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->replicated);
  EXPECT_EQ(second->qmgr.dead_letter_queue, "DLQ");
  ASSERT_EQ(second->queues.size(), 1u);
  EXPECT_EQ(second->queues[0].replicated, false);
  EXPECT_EQ(second->queues[0].backout_threshold, 2);
  EXPECT_EQ(second->queues[0].backout_queue, "BQ");
  EXPECT_EQ(second->queues[0].description, "kept");
  auto third = decode_catalogue("mqi-catalogue 3 classic\nQMGR\t\nNEW\t1\t5000\t100\t0\t0\t0\t\t1\tkept\n");
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->replicated);
  ASSERT_EQ(third->queues.size(), 1u);
  EXPECT_EQ(third->queues[0].replicated, true);
  EXPECT_EQ(third->queues[0].description, "kept");

  const char* damaged[] = {
      "",
      "mqi-catalogue 1",
      "mqi-catalogue 4\n",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\t\n" "Q\t1\t5000\t100\t0\t0\t\n",  // twice
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\n",                                   // a field short
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\tx\ty\n",                             // one too many
      "mqi-catalogue 1\nQ\t3\t5000\t100\t0\t0\t\n",                                 // no such type
      "mqi-catalogue 1\nQ\t1\t-1\t100\t0\t0\t\n",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t10\t\n",
      "mqi-catalogue 1\nBAD NAME\t1\t5000\t100\t0\t0\t\n",
      "mqi-catalogue 1\nQ\t1\t5000\t100\t0\t0\t",                                   // no line end
      "mqi-catalogue 2\n",                                                          // no QMGR line
      "mqi-catalogue 2\nQ\t1\t5000\t100\t0\t0\t0\t\t\n",
      "mqi-catalogue 2\nQMGR\tBAD NAME\n",
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t\n",                         // a first-format line
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t-1\t\t\n",
      "mqi-catalogue 2\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t1\tBAD NAME\t\n",
      "mqi-catalogue 2 classic\nQ\t1\t5000\t100\t0\t0\t0\t\n",                      // never written
      "mqi-catalogue 3\nQMGR\t\n",                                                  // no default
      "mqi-catalogue 3 maybe\nQMGR\t\n",
      "mqi-catalogue 3 classic\nQ\t1\t5000\t100\t0\t0\t0\t\t1\t\n",                 // no QMGR line
      "mqi-catalogue 3 classic\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t0\t\t\n",            // a second-format line
      "mqi-catalogue 3 classic\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t0\t\t2\t\n",         // REPLICATED 2
      "mqi-catalogue 3 classic\nQMGR\t\nQ\t1\t5000\t100\t0\t0\t0\t\t1\tx\ty\n",     // one too many
  };
  for (const char* t : damaged) EXPECT_FALSE(decode_catalogue(t)) << t;
}

}  // namespace
