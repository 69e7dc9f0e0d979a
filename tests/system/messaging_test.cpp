// Messages between real processes through a real queue manager, on every backend: the embedded
// one in a temporary store, and the broker of MQI_TEST_AMQP_URL (with the password in the URL,
// which no file of the run may show). A client and a server, each a `peer` process with its own
// initialization file and log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/system/backends.hpp"

namespace fs = std::filesystem;
using vxlink::testing::Background;
using vxlink::testing::ProcessResult;
using vxlink::testing::ProcessSpec;
using vxlink::testing::make_queue_manager;
using vxlink::testing::run;

namespace {

class BetweenProcesses : public vxlink::testing::SystemTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(begin("vxsys", "QM1",
                                  "DEFINE QLOCAL(SERVER_IN)\n"
                                  "DEFINE QLOCAL(CLIENT_IN)\n"
                                  "DEFINE QLOCAL(SMALL) MAXDEPTH(2)\n"
                                  "DEFINE QLOCAL(MON_ALERT_QUE)\n"));
    write_init("client", "CLIENT_IN");
    write_init("server", "SERVER_IN");
  }

  void write_init(const std::string& role, const std::string& primary, const std::string& extra = {}) {
    fs::create_directories(dir() / role);
    std::ofstream(dir() / role / "tpinit_vx.dat") << "[LOCAL_QUEUES]\nQMGR=" << qm_ << "\nPRIMQUEUE=" << primary
                                                  << "\n[LOGGING]\nLOGLEVEL=2\n" << extra;
  }

  ProcessSpec peer(const std::string& role, std::vector<std::string> args) {
    args.insert(args.begin(), PEER_PATH);
    const std::string at = (dir() / role).string() + "/";
    return {args,
            {"TPINITFILEDIR=" + at, "TPLOGFILEDIR=" + at, "MQI_STORE_DIR=" + store().string()},
            at,
            {}};
  }
  ProcessResult client(std::vector<std::string> args) { return results(run(peer("client", std::move(args)))); }
  ProcessResult server(std::vector<std::string> args) { return results(run(peer("server", std::move(args)))); }

  // The peer's own lines, without the transport's size traces.
  static ProcessResult results(ProcessResult r) {
    r.out = vxlink::testing::without_size_traces(r.out);
    return r;
  }
};

TEST_P(BetweenProcesses, SendInOneProcessReceiveInAnother) {
  struct Case { const char* delivery; const char* body; };
  for (const Case c : {Case{"plain", "rate EUR 1.0825"}, Case{"persistent", "limit 42 approved"}}) {
    SCOPED_TRACE(c.delivery);
    EXPECT_EQ(client({"send", "SERVER_IN", c.body, c.delivery}).out, "send 100\n");
    const ProcessResult got = server({"receive", "SERVER_IN", "nowait", "confirm"});
    EXPECT_EQ(got.out, std::string("receive 100 ") + c.body + "\nsettle 100\n");
    EXPECT_EQ(got.exitCode, 0);
  }
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive -212 \n");
}

// What happens to a persistent message that the reader does not confirm: it comes back after a
// backout, after a crash without tpExitConn and after the reader is killed; it is gone once
// confirmed.
TEST_P(BetweenProcesses, UnconfirmedPersistentReadsComeBack) {
  ASSERT_EQ(client({"send", "SERVER_IN", "payment 7", "persistent"}).exitCode, 0);
  for (const char* settle : {"backout", "crash"}) {
    SCOPED_TRACE(settle);
    EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", settle}).out.substr(0, 21), "receive 100 payment 7");
  }
  {
    Background holder(peer("server", {"receive", "SERVER_IN", "nowait", "hold"}));
    EXPECT_EQ(vxlink::testing::read_own_line(holder), "receive 100 payment 7");
    holder.signal(SIGKILL);
    holder.wait();
  }
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive 100 payment 7\nsettle 100\n");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive -212 \n");
}

// A message its reader backs out BOTHRESH times moves to the backout queue with a record of where
// it was and why, which browse shows; moved back, the reader takes it exactly as it was sent.
TEST_P(BetweenProcesses, APoisonMessageRecordsItsOriginAndMovesBackAsItWas) {
  ASSERT_EQ(vxlink::testing::mqadmin(store(), {"run", qm_},
                                     "DEFINE QLOCAL(SERVER_IN.BACKOUT)\nDEFINE QLOCAL(KEPT)\n"
                                     "ALTER QLOCAL(SERVER_IN) BOTHRESH(1) BOQNAME(SERVER_IN.BACKOUT)\n")
                .exitCode,
            0);
  ASSERT_EQ(client({"send", "SERVER_IN", "payment 7", "persistent"}).exitCode, 0);
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "backout"}).out.substr(0, 21), "receive 100 payment 7");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive -212 \n") << "it moved";

  const ProcessResult moved = admin({"browse", qm_, "SERVER_IN.BACKOUT"});
  EXPECT_EQ(moved.exitCode, 0);
  const std::regex shown("DEADLETTER\\(QUEUE\\('SERVER_IN'\\) QMGR\\('" + qm_ +
                         "'\\) REASON\\(2003\\) TEXT\\('backed out'\\) "
                         "MOVED\\(20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\\) BY\\('peer'\\)\\)\n"
                         "HEADER\\(.*\\)\npayment 7\n");
  EXPECT_TRUE(std::regex_match(moved.out, shown)) << moved.out;

  EXPECT_EQ(admin({"copy", "--keep-header", qm_, "SERVER_IN.BACKOUT", "KEPT"}).exitCode, 0);
  EXPECT_EQ(admin({"browse", qm_, "KEPT"}).out, moved.out) << "a copy that keeps the header";
  EXPECT_EQ(admin({"move", qm_, "SERVER_IN.BACKOUT", "SERVER_IN"}).out,
            "moved 1 message from SERVER_IN.BACKOUT to SERVER_IN\n");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive 100 payment 7\nsettle 100\n");
}

TEST_P(BetweenProcesses, ReplyGoesToTheReplyToQueueOfTheRequest) {
  Background serving(peer("server", {"serve", "3000"}));
  const ProcessResult asked = client({"request", "SERVER_IN", "credit 500", "3000"});
  EXPECT_EQ(asked.out, "send 100\nreceive 100 re:credit 500\nsettle 100\n");
  const ProcessResult served = results(serving.wait());
  EXPECT_EQ(served.out, "receive 100 credit 500\nreply 100\n");
}

TEST_P(BetweenProcesses, RefusalsLeaveTheQueueAsItWas) {
  // A wait that ends empty.
  EXPECT_EQ(server({"receive", "SERVER_IN", "200", "confirm"}).out, "receive -212 \n");
  // Header and body larger than the sender's maximum size: nothing is put.
  EXPECT_EQ(client({"send", "SERVER_IN", std::string(50, 'x'), "plain", "maxsize", "100"}).out, "send -209\n");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive -212 \n");
  // A message larger than the reader's maximum size stays on the queue for a reader that can take it.
  const std::string big(500, 'b');
  ASSERT_EQ(client({"send", "SERVER_IN", big, "persistent"}).exitCode, 0);
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm", "maxsize", "300"}).out, "receive -205 \n");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive 100 " + big + "\nsettle 100\n");
  // A full queue refuses the third message.
  EXPECT_EQ(client({"send", "SMALL", "one", "persistent"}).out, "send 100\n");
  EXPECT_EQ(client({"send", "SMALL", "two", "persistent"}).out, "send 100\n");
  EXPECT_EQ(client({"send", "SMALL", "three", "persistent"}).out, "send -205\n");
}

TEST_P(BetweenProcesses, StoppedQueueManagerBreaksTheConnectionUntilRestarted) {
  if (on_server()) GTEST_SKIP() << "a queue manager on a broker stops with the broker (see mqi_amqp_faults)";
  ProcessSpec reader = peer("server", {"receive", "SERVER_IN", "3000", "confirm"});
  reader.env.emplace_back("PEER_READY=1");
  Background waiting(reader);
  // The reader is connected and about to wait (a stop before its get breaks it just the same).
  ASSERT_EQ(vxlink::testing::read_own_line(waiting), "waiting");
  ASSERT_EQ(admin({"stop", qm_}).exitCode, 0);
  EXPECT_EQ(results(waiting.wait()).out, "receive -202 \n");
  EXPECT_EQ(client({"send", "SERVER_IN", "after stop", "plain"}).out, "init -205\n");
  ASSERT_EQ(admin({"start", qm_}).exitCode, 0);
  EXPECT_EQ(client({"send", "SERVER_IN", "after start", "plain"}).out, "send 100\n");
  EXPECT_EQ(server({"receive", "SERVER_IN", "nowait", "confirm"}).out, "receive 100 after start\nsettle 100\n");
}

// An operator watches the alerts of a running application from a shell.
TEST_P(BetweenProcesses, AlertsOfAnApplicationCanBeWatchedWithMqadmin) {
  write_init("alerting", "CLIENT_IN", "[MONITORFLAGS]\nALERTS=Y\nLOGLEVEL=2\nALERTQUE=MON_ALERT_QUE\n");
  const std::vector<std::string> lines{"send", "SERVER_IN", "watched rate", "plain"};
  ASSERT_EQ(results(run(peer("alerting", lines))).out, "send 100\n");
  const ProcessResult watched = admin({"get", "--decode", qm_, "MON_ALERT_QUE"});
  EXPECT_EQ(watched.exitCode, 0);
  EXPECT_NE(watched.out.find("tag=tpSendMsg class=information action=1 text=[Successfully send msg to Queue:[SERVER_IN]]"),
            std::string::npos)
      << watched.out;
  const ProcessResult json = admin({"get", "--decode", "--json", qm_, "MON_ALERT_QUE"});
  EXPECT_EQ(json.out, "") << "the first get took every record";
}

INSTANTIATE_TEST_SUITE_P(Backends, BetweenProcesses, ::testing::ValuesIn(vxlink::testing::built_backends()),
                         [](const auto& p) { return p.param; });

}  // namespace
