// The broker backend against faults of the test broker (scripts/test-broker.sh): its connections
// closed by the broker's control program, the broker stopped and started during a run, a holder
// killed; and the password, which no output of a whole run may show. These cases stop, start and
// close the broker's connections, so they run alone.
#include "tests/mqi/fixture.hpp"

#include "tests/mqi/broker_qmgr.hpp"
#include "mqi/core/registry.hpp"
#include "tests/support/mqi_connection.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace mqitest {
namespace {

constexpr MQLONG kIn = MQOO_INPUT_SHARED;
constexpr MQLONG kOut = MQOO_OUTPUT;

// An unset variable and an empty one look the same to the caller, which lets SetUp test both with
// one empty() check.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs a shell command; returns its exit status and, in `output`, standard output and error.
int shell(const std::string& command, std::string* output = nullptr) {
  // The redirection binds to the last command of a pipeline, and the exit status is that command's
  // too. In the password test, which pipes printf into the admin tool, both therefore belong to
  // the admin tool.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  // The pipe is read to its end even when the caller wants no output, because a command that fills
  // an unread pipe would block and pclose would wait for it.
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    if (output) output->append(buf.data(), n);
  int status = pclose(p);
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each case gets a queue manager of its own with empty queues Q1 and Q2. The put, get and commit
// helpers return the reason code unchecked, since many cases expect a failure.
class BrokerFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = env("MQI_TEST_AMQP_URL");
    ctl_ = env("MQI_TEST_AMQP_CTL");
    ASSERT_FALSE(url_.empty()) << "MQI_TEST_AMQP_URL must name the test broker (scripts/test-broker.sh)";
    ASSERT_FALSE(ctl_.empty()) << "MQI_TEST_AMQP_CTL must name the test broker's control program";
    // Overwrites a value inherited from the caller, and passes the URL on to the commands that
    // shell() starts.
    setenv("MQI_SERVER", url_.c_str(), 1);
    setenv("MQI_QUIET", "1", 1);
    backend_ = vxlink::mqi::backend_by_name("amqp");
    ASSERT_NE(backend_, nullptr);
    // The process id keeps simultaneous runs apart. Cases within one process share the name, so
    // TearDown must remove the queue manager before the next SetUp makes it again.
    qm_ = "FAULTS" + std::to_string(getpid());
    ASSERT_TRUE(mqitest::make_broker_qmgr(*backend_, qm_, {"Q1", "Q2"}));
  }
  void TearDown() override {
    // gtest calls TearDown even after a failed assertion in SetUp, when backend_ may still be
    // null.
    if (backend_) backend_->remove_qmgr(qm_);
  }

  // The assertion leaves only this helper: a failed command marks the test as failed, but the
  // calling test body runs on.
  void control(const std::string& args) {
    std::string out;
    ASSERT_EQ(shell(ctl_ + " " + args, &out), 0) << out;
  }

  MQHCONN connect(MQLONG* reason = nullptr) { return vxlink::testing::connect_qmgr(qm_, reason); }
  // A caller that passes `reason` judges the result itself; without it, a failed open fails the
  // test.
  MQHOBJ open(MQHCONN h, const char* queue, MQLONG options, MQLONG* reason = nullptr) {
    MQOD od = {MQOD_DEFAULT};
    std::strncpy(od.ObjectName, queue, sizeof od.ObjectName - 1);
    MQHOBJ o = MQHO_UNUSABLE_HOBJ;
    MQLONG cc, rc;
    MQOPEN(h, &od, options, &o, &cc, &rc);
    if (reason) *reason = rc;
    else EXPECT_EQ(rc, MQRC_NONE) << queue;
    return o;
  }
  // Messages are persistent by default, and the case that stops the broker depends on it for the
  // message it expects back afterwards.
  static MQLONG put(MQHCONN h, MQHOBJ o, const std::string& body, MQLONG options = MQPMO_NO_SYNCPOINT,
                    MQLONG persistence = MQPER_PERSISTENT) {
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    md.Persistence = persistence;
    pmo.Options = options;
    MQLONG cc, rc;
    MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    return rc;
  }
  static MQLONG get(MQHCONN h, MQHOBJ o, std::string& body, MQLONG options = MQGMO_NO_SYNCPOINT,
                    MQLONG* backout_count = nullptr) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = options;
    char buffer[256];
    MQLONG length = 0, cc, rc;
    MQGET(h, o, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    // A failed get empties `body`, so text from an earlier get cannot pass for a new message.
    body.assign(buffer, cc == MQCC_FAILED ? 0 : static_cast<std::size_t>(length));
    if (backout_count) *backout_count = md.BackoutCount;
    return rc;
  }
  static MQLONG commit(MQHCONN h) {
    MQLONG cc, rc;
    MQCMIT(h, &cc, &rc);
    return rc;
  }

  vxlink::mqi::Backend* backend_ = nullptr;
  std::string url_, ctl_, qm_;
};

// One connection holds three things when it is closed: a committed put, a put never committed, and
// a get under syncpoint of the committed message. Only the first may survive, and the get must be
// undone.
TEST_F(BrokerFaults, ClosedConnectionBreaksThisAndEveryLaterCallAndLosesNothingCommitted) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  ASSERT_EQ(put(h, out, "committed", MQPMO_SYNCPOINT), MQRC_NONE);
  ASSERT_EQ(commit(h), MQRC_NONE);
  ASSERT_EQ(put(h, out, "never committed", MQPMO_SYNCPOINT), MQRC_NONE);
  std::string body;
  ASSERT_EQ(get(h, in, body, MQGMO_SYNCPOINT), MQRC_NONE);
  ASSERT_EQ(body, "committed");

  control("close_all_connections --global 'test of broken connections'");
  // The broker closes them in the background: wait until it lists none as running.
  for (int i = 0; i < 100; ++i) {
    // Declared inside the loop because shell() appends: an older listing would keep "running" in
    // the text for good. The wait gives up after about 5 seconds (100 times 50 ms).
    std::string listed;
    shell(ctl_ + " list_connections -q --no-table-headers state", &listed);
    if (listed.find("running") == std::string::npos) break;
    usleep(50000);
  }

  const std::pair<const char*, std::function<MQLONG()>> calls[] = {
      {"put", [&] { return put(h, out, "x"); }},
      {"put under syncpoint", [&] { return put(h, out, "x", MQPMO_SYNCPOINT); }},
      {"get", [&] { return get(h, in, body); }},
      {"commit", [&] { return commit(h); }},
      {"backout", [&] { MQLONG cc, rc; MQBACK(h, &cc, &rc); return rc; }},
      {"open", [&] { MQLONG rc; open(h, "Q2", kOut, &rc); return rc; }},
  };
  // The second round shows that nothing in the first, not even the backout, makes the handle
  // usable again.
  for (int round = 0; round < 2; ++round)
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), MQRC_CONNECTION_BROKEN) << name << ", round " << round;
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
  // Disconnecting reports the broken connection but still resets the handle, so `h` can be used
  // for a new connection.
  EXPECT_EQ(rc, MQRC_CONNECTION_BROKEN);
  EXPECT_EQ(h, MQHC_UNUSABLE_HCONN);

  h = connect();
  in = open(h, "Q1", kIn);
  out = open(h, "Q1", kOut);
  MQLONG backouts = -1;
  ASSERT_EQ(get(h, in, body, MQGMO_SYNCPOINT, &backouts), MQRC_NONE);
  EXPECT_EQ(body, "committed") << "the held get went back to its queue";
  // One earlier delivery was given back, hence a count of 1 and not 0.
  EXPECT_EQ(backouts, 1);
  EXPECT_EQ(commit(h), MQRC_NONE);
  // An empty queue also proves that none of the "x" puts from the two rounds arrived.
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "the uncommitted put went with the connection";
  EXPECT_EQ(put(h, out, "next"), MQRC_NONE);
  EXPECT_EQ(get(h, in, body), MQRC_NONE);
  EXPECT_EQ(body, "next");
  MQDISC(&h, &cc, &rc);
}

TEST_F(BrokerFaults, BrokerStoppedAndStartedDuringARun) {
  Child waiter({"get", qm_, "Q1", "60000"});
  ASSERT_EQ(waiter.line(), "ready");
  MQHCONN h = connect();
  // The waiter reads Q1, so this message goes to Q2, where it stays until the broker is back.
  MQHOBJ out = open(h, "Q2", kOut);
  ASSERT_EQ(put(h, out, "before the stop"), MQRC_NONE);

  // This stops the broker application but leaves its runtime up, so the same control program can
  // start it again.
  control("stop_app");
  // 2009 is the value of MQRC_CONNECTION_BROKEN.
  EXPECT_EQ(waiter.line(), "rc 2009") << "a waiting get ends";
  EXPECT_EQ(put(h, out, "during the stop"), MQRC_CONNECTION_BROKEN);
  MQLONG reason = 0;
  connect(&reason);
  // A new connection gets a different reason from an old handle, which reports
  // MQRC_CONNECTION_BROKEN.
  EXPECT_EQ(reason, MQRC_Q_MGR_NOT_AVAILABLE);
  control("start_app");
  // Without this wait the connect below could come before the broker is ready.
  control("await_startup");

  EXPECT_EQ(put(h, out, "x"), MQRC_CONNECTION_BROKEN) << "an old connection stays broken";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
  h = connect();
  MQHOBJ in = open(h, "Q2", kIn);
  out = open(h, "Q2", kOut);
  std::string body;
  ASSERT_EQ(get(h, in, body), MQRC_NONE);
  EXPECT_EQ(body, "before the stop") << "a persistent message outlives the broker's stop";
  EXPECT_EQ(put(h, out, "after the start"), MQRC_NONE);
  ASSERT_EQ(get(h, in, body), MQRC_NONE);
  EXPECT_EQ(body, "after the start");
  MQDISC(&h, &cc, &rc);
}

TEST_F(BrokerFaults, KilledHolderReturnsItsMessageAndItsTemporaryQueueGoes) {
  MQHCONN h = connect();
  MQHOBJ out = open(h, "Q1", kOut), in = open(h, "Q1", kIn);
  ASSERT_EQ(put(h, out, "precious"), MQRC_NONE);
  Child holder({"hold", qm_, "Q1"});
  ASSERT_EQ(holder.line(), "ready");
  ASSERT_EQ(holder.line(), "held precious");
  Child temp({"temp", qm_});
  std::string temp_line = temp.line();
  ASSERT_EQ(temp_line.rfind("temp AMQ.", 0), 0u) << temp_line;
  std::string body;
  EXPECT_EQ(get(h, in, body), MQRC_NO_MSG_AVAILABLE) << "held by the other process";
  MQLONG reason = 0;
  // substr(5) cuts off "temp ", so "temp AMQ.X" gives the queue name "AMQ.X".
  open(h, temp_line.substr(5).c_str(), kIn, &reason);
  EXPECT_EQ(reason, MQRC_OBJECT_IN_USE) << "another connection's temporary queue takes no reader";
  holder.kill_hard();
  temp.kill_hard();
  holder.wait();
  temp.wait();
  // The loop's own get takes the message and fills `body` and `backouts`. If none comes within
  // about 5 seconds, `body` is empty and the check after it fails.
  MQLONG backouts = -1;
  // The broker notices the dead connections when their sockets close.
  for (int i = 0; i < 100 && get(h, in, body, MQGMO_NO_SYNCPOINT, &backouts) == MQRC_NO_MSG_AVAILABLE; ++i) usleep(50000);
  EXPECT_EQ(body, "precious");
  EXPECT_EQ(backouts, 1);
  // Opens for output, since an open for input is refused with MQRC_OBJECT_IN_USE while the queue
  // exists. Only the unknown name ends the loop early.
  for (int i = 0; i < 100; ++i) {
    open(h, temp_line.substr(5).c_str(), kOut, &reason);
    if (reason == MQRC_UNKNOWN_OBJECT_NAME) break;
    usleep(50000);
  }
  EXPECT_EQ(reason, MQRC_UNKNOWN_OBJECT_NAME) << "its temporary queue went with it";
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

// A whole run through the admin tool, with the password in the URL and every diagnostic on: no
// output shows it, not even when the login is refused or the broker cannot be reached.
TEST_F(BrokerFaults, PasswordNeverAppearsInAnyOutput) {
  std::string password;
  // Reading with >> stops at white space, so a newline at the end of the file is not part of the
  // password. A file that cannot be read leaves it empty, and the search at the end would find an
  // empty string in any output.
  std::ifstream(env("MQI_PASSWORD_FILE")) >> password;
  ASSERT_GE(password.size(), 8u) << "the test broker's password file";
  std::string with_password = url_;
  // Turns "user@host" into "user:password@host", so the URL must name a user and no password.
  // Without an '@' the insert would throw.
  with_password.insert(with_password.find('@'), ":" + password);
  std::string wrong = url_;
  // The wrong password begins with the real one, so the final search also catches a message that
  // repeats the refused login.
  wrong.insert(wrong.find('@'), ":" + password + "-but-wrong");
  std::string unreachable = "amqp://mqi:" + password + "@127.0.0.1:1/vxlink";
  // Removes the MQI_QUIET that SetUp put into the environment, and the password file, which leaves
  // the URL as the source of the password.
  std::string admin = std::string("env -u MQI_QUIET -u MQI_PASSWORD_FILE ") + MQADMIN_PATH;
  // The order of the rows matters: "commands" defines SEEN, "put" fills it, and "browse" must come
  // before "get".
  struct Row {
    const char* what;
    std::string server;
    std::string args;
    const char* input;
    bool succeeds;
  } rows[] = {
      {"status", with_password, "status " + qm_, "", true},
      {"commands", with_password, "run " + qm_, "DEFINE QLOCAL(SEEN) MAXDEPTH(3)\nDISPLAY QLOCAL(*) ALL\n", true},
      {"put", with_password, "put " + qm_ + " SEEN one two", "", true},
      {"browse", with_password, "browse " + qm_ + " SEEN", "", true},
      {"get", with_password, "get " + qm_ + " SEEN", "", true},
      {"failing command", with_password, "run " + qm_, "DELETE QLOCAL(NOT.THERE)\n", false},
      {"wrong password", wrong, "status " + qm_, "", false},
      {"no broker", unreachable, "status " + qm_, "", false},
  };
  std::string everything;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string out;
    // `input` is printf's format and stands in single quotes, so a row's input must contain
    // neither a percent sign nor a single quote.
    int status = shell(std::string("printf '") + r.input + "' | MQI_SERVER='" + r.server + "' " + admin + " " + r.args, &out);
    EXPECT_EQ(status == 0, r.succeeds) << out;
    everything += out;
  }
  // These three searches prove that the runs really printed something; on empty output the last
  // check would pass without meaning anything.
  EXPECT_NE(everything.find("amqp://mqi:****@"), std::string::npos) << "the masked URL is shown:\n" << everything;
  EXPECT_NE(everything.find("two"), std::string::npos) << everything;
  EXPECT_NE(everything.find("Connection refused at 127.0.0.1:1: is the broker running"), std::string::npos)
      << "a closed port is said to be one, with its host:\n" << everything;
  EXPECT_EQ(everything.find(password), std::string::npos) << everything;
}

}  // namespace
}  // namespace mqitest
