// mqi and a plain AMQP client (amqp_plain_client.py, on pika) on the same broker: what one puts
// the other reads with every descriptor field as a standard property, both ways, and a courier
// application answers the plain client's request on its own reply queue with its correlation id.
#include "mqi/backends/amqp/catalogue_queue.hpp"
#include "tests/support/process.hpp"
#include "tests/support/queue_manager.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using vxlink::testing::ProcessResult;
using vxlink::testing::run;

namespace {

using Shown = std::map<std::string, std::string>;  // NAME=VALUE lines of the plain client

// Two lower-case digits for each byte, high half first, so '\xa5' gives "a5". The loop variable is
// unsigned because a signed char of 0x80 or more would shift to a negative index into the digits.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
// Takes the length from the array type, so zero bytes count as well: a 24-byte id always gives 48
// digits, whatever it holds.
template <std::size_t N>
std::string hex(const MQBYTE (&id)[N]) {
  return hex(std::string_view(reinterpret_cast<const char*>(id), N));
}
// A fixed text field up to its terminator, trailing blanks dropped.
template <std::size_t N>
std::string text(const char (&field)[N]) {
  // A field filled to its last character has no terminator, so the search for one stops at N.
  std::string out(field, strnlen(field, N));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
// Keeps the whole width, padding and NULs included, for fields where the padding is part of what
// is compared.
template <std::size_t N>
std::string raw(const char (&field)[N]) {
  return std::string(field, N);
}

// Each byte value once, NUL among them, to prove that a body passes as bytes and not as text. The
// counter is an int because an unsigned char would never reach 256.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Gives each test a queue manager of its own on the shared broker, a scratch directory for its
// store and a connection with Q1 open. The tests work through q_ on the mqi side and through
// plain() on the other.
class PlainClient : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("MQI_TEST_AMQP_URL");
    ASSERT_NE(url, nullptr) << "MQI_TEST_AMQP_URL must name the test broker (scripts/test-broker.sh)";
    ASSERT_NE(std::getenv("MQI_PASSWORD_FILE"), nullptr);
    // Set before MQCONN and before any child process starts, so that this process and its children
    // find the same broker in their environment.
    setenv("MQI_SERVER", url, 1);
    setenv("MQI_QUIET", "1", 1);
    // A writable array, because mkdtemp puts the name it picks in place of the X's.
    char dir[] = "/tmp/mqi-plain-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    // The process id keeps apart test processes that run on the same broker at once.
    qm_ = "PLAIN" + std::to_string(getpid());
    ASSERT_TRUE(vxlink::testing::make_queue_manager(root_ / "store", qm_,
                                                    "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(SERVER_IN)\n"));
    MQLONG cc, rc;
    MQCONN(qm_.c_str(), &h_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQOD od = {MQOD_DEFAULT};
    std::strcpy(od.ObjectName, "Q1");
    // One handle serves both directions: the first test puts through it, and get() reads through
    // it.
    MQOPEN(h_, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &q_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
  void TearDown() override {
    MQLONG cc, rc;
    // TearDown also runs after SetUp stopped at a failed assertion; h_ then still holds its
    // initial value if no connect was reached, and there is nothing to disconnect.
    if (h_ != MQHC_UNUSABLE_HCONN) MQDISC(&h_, &cc, &rc);
    // Comes after the disconnect, so that this test's own connection is gone when its queue
    // manager is deleted, and before the directory that holds the store is removed.
    vxlink::testing::mqadmin(root_ / "store", {"delete", qm_});
    fs::remove_all(root_);
  }

  // The plain client knows nothing of queue managers, so it has to be given the name under which
  // the backend keeps the queue on the broker.
  std::string broker_queue(const char* queue) const { return vxlink::mqi::amqp::broker_queue(qm_, queue); }

  static ProcessResult plain(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", PLAIN_CLIENT});
    return run({args, {}, {}, {}});
  }
  static Shown shown(const ProcessResult& r) {
    Shown out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first '=' only, so a value may hold more of them. A line without one is
      // skipped, and a name that comes twice keeps its last value.
      std::size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  Shown plain_get(const char* queue) {
    ProcessResult r = plain({"get", broker_queue(queue), "5"});
    // EXPECT and not ASSERT, which can only be used in a function returning void. After a failure
    // the caller goes on with whatever lines were printed.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return shown(r);
  }

  MQLONG get(MQMD& md, std::string& body, MQLONG options = MQGMO_NO_SYNCPOINT) {
    MQGMO gmo = {MQGMO_DEFAULT};
    // The wait, 5000 milliseconds, is added to the caller's options, because a message published
    // or given back through the broker may take a moment to arrive.
    gmo.Options = options | MQGMO_WAIT;
    gmo.WaitInterval = 5000;
    char buffer[1024];
    MQLONG length = 0, cc, rc;
    MQGET(h_, q_, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    // Any reason but MQRC_NONE leaves the body empty, so a caller never compares bytes left in the
    // buffer.
    body.assign(buffer, rc == MQRC_NONE ? static_cast<std::size_t>(length) : 0);
    return rc;
  }

  fs::path root_;
  std::string qm_;
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
  MQHOBJ q_ = MQHO_UNUSABLE_HOBJ;
};

TEST_F(PlainClient, ReadsAnMqiPutWithEveryDescriptorFieldAsAProperty) {
  struct Row {
    const char* name;
    std::string body;
    std::string correl_id;  // 24 bytes or empty
    const char *reply_to_q, *reply_to_qmgr;
    MQLONG priority, persistence, msg_type, expiry;
    const char* format;
    // What the plain client sees; "" for a property that must be absent.
    std::string correlation_id;
    // An id that is text followed by zero bytes is shown as that text, "ORDER-42" with form
    // "text". One that is not, such as 23 bytes of 0xff and a 0x01, is shown as 48 hex digits with
    // form "hex". An id of zeros gives neither property.
    const char *correl_form, *reply_to, *content_type, *expiration;
  } rows[] = {
      {"text request", "credit 500", std::string("ORDER-42") + std::string(16, '\0'), "REPLY", "", 7,
       MQPER_PERSISTENT, MQMT_REQUEST, 600, MQFMT_STRING, "ORDER-42", "text", "QMNAME/REPLY", "text/plain",
       "60000"},
      {"binary datagram", all_bytes(), std::string(23, '\xff') + '\x01', "REPLY", "OTHERQM", 0,
       MQPER_NOT_PERSISTENT, MQMT_DATAGRAM, MQEI_UNLIMITED, MQFMT_NONE, std::string(46, 'f') + "01", "hex",
       "OTHERQM/REPLY", "application/octet-stream", ""},
      {"empty body", "", "", "", "", 4, MQPER_NOT_PERSISTENT, 900, MQEI_UNLIMITED, MQFMT_STRING, "", "", "",
       "text/plain", ""},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    MQMD md = {MQMD_DEFAULT};
    // An empty correl_id copies nothing and leaves the zeros of MQMD_DEFAULT, which stand for no
    // correlation id.
    std::memcpy(md.CorrelId, r.correl_id.data(), r.correl_id.size());
    std::strcpy(md.ReplyToQ, r.reply_to_q);
    std::strcpy(md.ReplyToQMgr, r.reply_to_qmgr);
    md.Priority = r.priority;
    md.Persistence = r.persistence;
    md.MsgType = r.msg_type;
    // The descriptor counts tenths of a second and the AMQP property milliseconds, so 600 here
    // must show as "60000"; MQEI_UNLIMITED must show no expiration at all.
    md.Expiry = r.expiry;
    // The format constants are eight characters, blank-padded, and fill the field exactly; strcpy
    // would write its terminator into the next field.
    std::memcpy(md.Format, r.format, sizeof md.Format);
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    // The put also fills in md: the MsgId, PutApplName, PutDate and PutTime it returns are what
    // the plain client's values are compared with below.
    MQPUT(h_, q_, &md, &pmo, static_cast<MQLONG>(r.body.size()), r.body.data(), &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);

    Shown p = plain_get("Q1");
    EXPECT_EQ(p["body"], hex(r.body));
    EXPECT_EQ(p["message_id"], hex(md.MsgId));
    // Looking up a name the client did not print gives "", which is how a row asks for a property
    // to be absent.
    EXPECT_EQ(p["correlation_id"], r.correlation_id);
    EXPECT_EQ(p["header.mqi-correl-id-form"], r.correl_form);
    std::string reply_to = r.reply_to;
    // The rows say QMNAME where the name of this run's queue manager belongs. Only those six
    // characters are replaced, so "QMNAME/REPLY" becomes qm_ + "/REPLY": an empty ReplyToQMgr is
    // sent as the putting queue manager.
    if (reply_to.starts_with("QMNAME/")) reply_to.replace(0, 6, qm_);
    EXPECT_EQ(p["reply_to"], reply_to);
    EXPECT_EQ(p["priority"], std::to_string(r.priority));
    EXPECT_EQ(p["delivery_mode"], r.persistence == MQPER_PERSISTENT ? "2" : "1");
    EXPECT_EQ(p["type"], std::to_string(r.msg_type));
    EXPECT_EQ(p["content_type"], r.content_type);
    EXPECT_EQ(p["expiration"], r.expiration);
    EXPECT_EQ(p["app_id"], text(md.PutApplName));
    // The put time in seconds, as the put returned it (UTC).
    tm utc{};
    // PutTime is HHMMSSTH; its hundredths are cut off because an AMQP timestamp counts whole
    // seconds. "20231114" and "221320" give 1700000000.
    ASSERT_TRUE(strptime((raw(md.PutDate) + raw(md.PutTime).substr(0, 6)).c_str(), "%Y%m%d%H%M%S", &utc));
    EXPECT_EQ(p["timestamp"], std::to_string(timegm(&utc)));
    EXPECT_EQ(p.count("header.mqi-md"), 1u) << "mqi readers keep the whole descriptor";
  }
}

TEST_F(PlainClient, PublishIsReadThroughMqiWithEveryPropertyInTheDescriptor) {
  // Full 24-byte ids as mqi makes them, sent as 48 hex digits, which must come back as the bytes
  // themselves and not as the digits' text.
  const std::string mqi_msg_id(24, '\x5a'), mqi_correl_id(24, '\xa5');
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> properties;
    std::string msg_id, correl_id;  // expected, 24 bytes; msg_id "" for an id derived from the message
    const char *reply_to_q, *reply_to_qmgr;
    // A property that was not sent reads as priority 0, not persistent, MQMT_DATAGRAM and
    // unlimited expiry.
    MQLONG priority, persistence, msg_type, expiry;
    const char *format, *put_date, *put_time, *appl_name;
  } rows[] = {
      {"every property",
       "credit 500",
       {"message_id=m-1", "correlation_id=abc", "reply_to=X.REPLY", "priority=3", "delivery_mode=2",
        "timestamp=1700000000", "type=1", "content_type=text/plain; charset=utf-8", "expiration=60000",
        "app_id=pricing"},
       std::string("m-1") + std::string(21, '\0'), std::string("abc") + std::string(21, '\0'), "/X.REPLY", "",
       3, MQPER_PERSISTENT, MQMT_REQUEST, 600, MQFMT_STRING, "20231114", "22132000", "pricing"},
      {"binary body, no properties", all_bytes(), {}, "", std::string(24, '\0'), "", "", 0,
       MQPER_NOT_PERSISTENT, MQMT_DATAGRAM, MQEI_UNLIMITED, MQFMT_NONE, "", "", ""},
      {"empty body, ids of mqi and a queue manager's reply queue",
       "",
       {"message_id=" + hex(mqi_msg_id), "correlation_id=" + hex(mqi_correl_id), "header.mqi-correl-id-form=hex",
        "reply_to=QMX/Q.R", "type=2", "content_type=application/xml"},
       mqi_msg_id, mqi_correl_id, "Q.R", "QMX", 0, MQPER_NOT_PERSISTENT, MQMT_REPLY, MQEI_UNLIMITED,
       MQFMT_NONE, "", "", ""},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The body goes as hex because a command-line argument cannot hold a NUL, and one row sends
    // all 256 byte values.
    std::vector<std::string> args{"publish", broker_queue("Q1"), hex(r.body)};
    for (const std::string& p : r.properties) args.push_back(p);
    ProcessResult published = plain(args);
    ASSERT_EQ(published.exitCode, 0) << published.out;

    MQMD md = {MQMD_DEFAULT};
    std::string body;
    // Under syncpoint, so that the MQBACK below can give the message back.
    ASSERT_EQ(get(md, body, MQGMO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(hex(body), hex(r.body));
    if (r.msg_id.empty())
      EXPECT_EQ(std::string(reinterpret_cast<char*>(md.MsgId), 4), "VXAM") << "an id derived from the message";
    else
      EXPECT_EQ(hex(md.MsgId), hex(r.msg_id));
    EXPECT_EQ(hex(md.CorrelId), hex(r.correl_id));
    // A reply-to with a queue manager splits at the slash, "QMX/Q.R" into Q.R and QMX. A bare
    // broker queue name keeps a slash in front, "/X.REPLY", with no queue manager.
    EXPECT_EQ(text(md.ReplyToQ), r.reply_to_q);
    EXPECT_EQ(text(md.ReplyToQMgr), r.reply_to_qmgr);
    EXPECT_EQ(md.Priority, r.priority);
    EXPECT_EQ(md.Persistence, r.persistence);
    EXPECT_EQ(md.MsgType, r.msg_type);
    EXPECT_EQ(md.Expiry, r.expiry);
    EXPECT_EQ(raw(md.Format), std::string(r.format, 8));
    // Blanks are not trimmed here: without a timestamp the field must begin with a NUL, not merely
    // be blank.
    EXPECT_EQ(std::string(md.PutDate, strnlen(md.PutDate, 8)), r.put_date);
    EXPECT_EQ(std::string(md.PutTime, strnlen(md.PutTime, 8)), r.put_time);
    EXPECT_EQ(text(md.PutApplName), r.appl_name);
    EXPECT_EQ(md.BackoutCount, 0);

    // A redelivery is the same message: same MsgId, counted as backed out once.
    const std::string first_id = hex(md.MsgId);
    MQLONG cc, rc;
    MQBACK(h_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQMD again = {MQMD_DEFAULT};
    ASSERT_EQ(get(again, body, MQGMO_SYNCPOINT), MQRC_NONE);
    EXPECT_EQ(hex(again.MsgId), first_id);
    EXPECT_EQ(again.BackoutCount, 1);
    // Takes the message for good, so that the next row starts on an empty queue.
    MQCMIT(h_, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
}

// A courier server (tests/system/peer.c, "serve") reads requests of the plain client, which carry
// the transport's 86-byte header, and answers them with tpReplyMsg.
class CourierServer : public PlainClient {
 protected:
  void SetUp() override {
    // A failed assertion in the base SetUp only returns from that function; without this check the
    // lines below would go on with an unset root_.
    ASSERT_NO_FATAL_FAILURE(PlainClient::SetUp());
    fs::create_directories(root_ / "server");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a server can read it.
    std::ofstream(root_ / "server" / "tpinit_vx.dat")
        << "[LOCAL_QUEUES]\nQMGR=" << qm_ << "\nPRIMQUEUE=SERVER_IN\n[LOGGING]\nLOGLEVEL=2\n";
    // Each field overwrites as many bytes as it has, so the header stays 86 bytes long and the
    // gaps stay NUL: "02.00" fills bytes 0 to 4 and byte 5 remains zero.
    for (auto [offset, field] : {std::pair{0, "02.00"}, {6, "PLAIN"}, {22, "01.00"}, {28, "NONE"}, {39, "00.00"},
                                 {45, "KEY1"}})
      header.replace(offset, std::strlen(field), field);
  }
  // Answers one request; the server's own lines.
  std::string serve() {
    const std::string dir = (root_ / "server").string() + "/";
    ProcessResult served = run({{PEER_PATH, "serve", "3000"}, {"TPINITFILEDIR=" + dir, "TPLOGFILEDIR=" + dir}, dir, {}});
    return vxlink::testing::without_size_traces(served.out);
  }

  std::string header = std::string(86, '\0');
};

TEST_F(CourierServer, ReplyReachesTheRequestersQueueWithItsCorrelationId) {
  // The first id fits the 24 bytes of a CorrelId; the second has 36 characters and does not, yet
  // must come back whole.
  for (const char* correlation : {"req-7", "6f1c2a9e-0d4b-4c55-9a43-2b7d8e1f0a66"}) {
    SCOPED_TRACE(correlation);
    // The request is on the queue before the server starts, which then answers it at once.
    vxlink::testing::Background asking(
        {{"/usr/bin/python3", PLAIN_CLIENT, "request", broker_queue("SERVER_IN"), hex(header + "credit 500"),
          correlation, "30"},
         {}, {}, {}});
    // Waiting for this line holds serve() back until the client has got as far as naming its reply
    // queue.
    const std::string reply_queue = asking.read_line();
    ASSERT_TRUE(reply_queue.starts_with("reply_queue=amq.gen-")) << "a queue of the broker's naming, outside mqi";
    EXPECT_EQ(serve(), "receive 100 credit 500\nreply 100\n");
    ProcessResult asked = asking.wait();
    ASSERT_EQ(asked.exitCode, 0) << asked.out;
    Shown reply = shown(asked);
    // Skips the reply's own 86-byte header, two hex digits to the byte, and compares only the text
    // after it.
    EXPECT_EQ(reply["body"].substr(2 * 86), hex("re:credit 500"));
    EXPECT_EQ(reply["correlation_id"], correlation);
    EXPECT_EQ(reply["type"], std::to_string(MQMT_REPLY));
    EXPECT_EQ(reply["delivery_mode"], "2");
  }
}

// A reply-to naming the queue that holds the queue manager's catalogue gets no reply there: the
// catalogue stays as it was.
TEST_F(CourierServer, AReplyToTheCatalogueIsRefused) {
  // The catalogue's broker queue bears the name of the queue manager itself, so a plain client can
  // name it as a reply-to like any other queue.
  ProcessResult published = plain({"publish", broker_queue("SERVER_IN"), hex(header + "credit 500"), "reply_to=" + qm_});
  ASSERT_EQ(published.exitCode, 0) << published.out;
  EXPECT_EQ(serve(), "receive 100 credit 500\nreply -205\n");
  MQLONG cc, rc;
  MQOD od = {MQOD_DEFAULT};
  std::strcpy(od.ObjectName, "SERVER_IN");
  MQHOBJ q = MQHO_UNUSABLE_HOBJ;
  // Opening a queue by name needs its definition, so this open would fail if a reply had taken the
  // place of the catalogue.
  MQOPEN(h_, &od, MQOO_OUTPUT, &q, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE) << "the catalogue still reads";
}

}  // namespace
