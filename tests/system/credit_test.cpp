// The credit road between processes: the example limit client, limit servers and IBS receivers,
// each in a working directory of its own, through a real queue manager on each backend: the embedded
// one in a temporary store, and the test broker.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/system/backends.hpp"
#include "tests/support/queue_manager.hpp"
#include "tests/support/scratch_files.hpp"

namespace fs = std::filesystem;
using vxlink::testing::Background;
using vxlink::testing::ProcessResult;
using vxlink::testing::ProcessSpec;
using vxlink::testing::read_file;

namespace {

const fs::path kConfig = fs::path(CREDIT_EXAMPLES) / "config" / "limit";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string own_lines(const std::string& out) { return vxlink::testing::without_size_traces(out); }

// A program in the background whose standard output goes to a file, so that it never waits on a
// full pipe however much it writes.
struct Running {
  std::unique_ptr<Background> process;
  fs::path out;

  std::string output() const { return own_lines(read_file(out)); }
  // True once its output holds line; false when it did not come within the limit.
  bool wait_for(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output().find(line + "\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(20 * 1000);
    }
    return true;
  }
  // Stops it with SIGTERM; returns its output.
  std::string stop() {
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait().exitCode, 0);
    return output();
  }
  // Waits for its end; returns the exit code.
  int wait(std::chrono::seconds limit = std::chrono::seconds(600)) { return process->wait(limit).exitCode; }
};

struct Side {
  std::string client = "CRD";
  std::string branch = "001";
  std::string tranTyp = "ISS";
  std::string transport = "client";  // which sample transport file: client, server or ibs
};

class CreditRoad : public vxlink::testing::SystemTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(begin("vxcredit", "LIMQM", read_file(kConfig / "limit_queues.mqsc")));
  }

  using SystemTest::dir;
  fs::path dir(const std::string& name) const { return dir() / name; }
  std::string depth(const std::string& queue) const {
    const std::string out = admin({"run", qm_}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n").out;
    const std::size_t at = out.find("CURDEPTH(");
    return at == std::string::npos ? out : out.substr(at + 9, out.find(')', at) - at - 9);
  }

  // A working directory with the descriptor files, apinit_limit.dat and the transport's file.
  void lay_out(const std::string& name, const Side& side) const {
    fs::create_directories(dir(name));
    for (const auto& entry : fs::directory_iterator(kConfig))
      if (entry.path().filename().string().ends_with("_desc.dat") || entry.path().filename() == "facilities.csv")
        fs::copy_file(entry.path(), dir(name) / entry.path().filename(), fs::copy_options::overwrite_existing);
    std::ofstream(dir(name) / "apinit_limit.dat") << "[APPS]\nCLIENT=" << side.client << "\nSERVER=LIM\nBRANCH="
                                                  << side.branch << "\nTRANTYP=" << side.tranTyp << "\n";
    // The sample transport file, connected to this test's queue manager.
    std::string transport = read_file(kConfig / ("tpinit_vx_" + side.transport + ".dat"));
    transport.replace(transport.find("QMGR=LIMQM"), 10, "QMGR=" + qm_);
    std::ofstream(dir(name) / "tpinit_vx.dat") << transport;
  }

  ProcessSpec program(const std::string& name, const char* path, std::vector<std::string> args) const {
    args.insert(args.begin(), path);
    const std::string d = dir(name).string() + "/";
    return {args, {"TPINITFILEDIR=" + d, "TPLOGFILEDIR=" + d, "MQI_STORE_DIR=" + store().string()}, d, {}};
  }

  Running start(const std::string& name, const char* path, std::vector<std::string> args) {
    const fs::path out = dir(name) / ("stdout." + std::to_string(++started_));
    ProcessSpec started = program(name, path, std::move(args));
    started.argv.insert(started.argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >'" + out.string() + "'"});
    return {std::make_unique<Background>(started), out};
  }

  // A limit server for a queue type in the background, in its own directory.
  Running start_server(const std::string& name, const std::string& type, std::vector<std::string> extra = {}) {
    Side side;
    side.tranTyp = type;
    side.transport = "server";
    lay_out(name, side);
    std::vector<std::string> args{"--approve-below", "500000", "--facilities", "facilities.csv", "--dead-letter",
                                  "LIM_DEAD_LETTER_QUE", "--queue", type, "LIM", "001"};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(name, CREDIT_SERVER, args);
  }

  // A server of the issue queue with no dead-letter queue, in its own directory, run to its end: it
  // meets a message it cannot read first on the queue, stops once saying so, and leaves it there.
  void expect_server_stops_at_poison(const std::string& name) {
    Side side;
    side.transport = "server";
    lay_out(name, side);
    Running server = start(name, CREDIT_SERVER, {"--queue", "ISS", "LIM", "001"});
    EXPECT_EQ(server.wait(), 3);
    EXPECT_EQ(server.output(), "poison message left on LIM_001_ISS_QUE\n");
    EXPECT_EQ(depth("LIM_001_ISS_QUE"), "1");
  }

  ProcessResult client(const std::string& name, std::vector<std::string> args) const {
    ProcessResult r = vxlink::testing::run(program(name, CREDIT_CLIENT, std::move(args)), std::chrono::seconds(300));
    r.out = own_lines(r.out);
    return r;
  }

  std::string log_of(const std::string& name) const { return vxlink::testing::daily_log_in(dir(name)); }

  int started_ = 0;
};

TEST_P(CreditRoad, EveryClientOperationIsAnswered) {
  Running iss = start_server("server-iss", "ISS");
  Running amd = start_server("server-amd", "AMD");
  Running inq = start_server("server-inq", "INQ");
  lay_out("client", Side{});
  const ProcessResult credit = client("client", {"--id", "CR", "issue", "amend", "delete", "activate", "query"});
  EXPECT_EQ(credit.exitCode, 0) << credit.out;
  // A credit above the server's limit is refused with its reason.
  const ProcessResult refused = client("client", {"--id", "BIG", "--amount", "900000", "issue"});
  EXPECT_EQ(refused.exitCode, 0) << refused.out;
  const std::string facilities =
      client("client", {"--id", "FA", "--facility-branch", "002", "facility-issue", "facility-amend"}).out;
  Side ibsClient;
  ibsClient.client = "LQI";
  lay_out("ibs-client", ibsClient);
  const ProcessResult ibs = client("ibs-client", {"--id", "IB", "--facility-branch", "002", "ibs-issue", "ibs-outstanding"});
  EXPECT_EQ(ibs.exitCode, 0) << ibs.out;

  for (const char* line : {"response issue CR1 141 CRISSRESP APPROVED key=CRD001CR1\n", "  RSEXTERNALID=EXTCR1\n",
                           "response amend CR2 141 CRAMDRESP APPROVED key=CRD001CR2\n",
                           "response delete CR3 141 CRDELRESP DELETED key=CRD001CR3\n",
                           "response activate CR4 141 CRACTRESP ACTIVE key=CRD001CR4\n",
                           "response query CR5 140 FACRESP - key=CRD001CR5\n",
                           "  row 2 RSFACILITYID=FAC002 RSFACILITYNO=FN0000000000002 RSFACCURR=EUR "
                           "RSFACGBLAMT=2000000.00 RSFACAVAIL=1999000.00 RSFACEXPDATE=06302026\n",
                           "done 5 5\n"})
    EXPECT_NE(credit.out.find(line), std::string::npos) << line << credit.out;
  EXPECT_EQ(count(credit.out, "  row "), 3u);
  EXPECT_NE(refused.out.find("response issue BIG1 141 CRISSRESP REJECTED key=CRD001BIG1\n"
                             "  RSREJREAS=Amount 900000 is not below the limit of 500000.00\n"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(facilities.find("done 2 0"), std::string::npos) << facilities;

  // The facility requests wait on the IBS receiver's queues of branch 002.
  Side receiver;
  receiver.client = "IBS";
  receiver.branch = "002";
  receiver.transport = "ibs";
  lay_out("ibs-iss", receiver);
  receiver.tranTyp = "OUT";
  lay_out("ibs-out", receiver);
  const ProcessResult issued = vxlink::testing::run(program("ibs-iss", CREDIT_IBS, {"--wait", "1"}));
  const ProcessResult outstanding = vxlink::testing::run(program("ibs-out", CREDIT_IBS, {"--wait", "1"}));
  const std::string issuedOut = own_lines(issued.out);
  EXPECT_EQ(issued.exitCode, 0);
  EXPECT_NE(issuedOut.find("facility FACISS"), std::string::npos) << issuedOut;
  EXPECT_NE(issuedOut.find("  LIMITNUMBER=LN0001\n"), std::string::npos) << issuedOut;
  // An amend keeps its routing fields, an issue does not.
  EXPECT_NE(issuedOut.find("facility FACAMEND"), std::string::npos) << issuedOut;
  EXPECT_NE(issuedOut.find("  REQUESTID=FA2\n"), std::string::npos) << issuedOut;
  EXPECT_EQ(issuedOut.find("  REQUESTID=FA1\n"), std::string::npos) << issuedOut;
  EXPECT_NE(issuedOut.find("drained 3\n"), std::string::npos) << issuedOut;
  EXPECT_NE(own_lines(outstanding.out).find("<INSTNUMBER>IB2</INSTNUMBER>"), std::string::npos) << outstanding.out;

  for (Running* server : {&iss, &amd, &inq}) EXPECT_NE(server->stop().find("stopped\n"), std::string::npos);
  for (const char* queue : {"CRD_CLNT_PRIM_QUE", "LIM_001_ISS_QUE", "LIM_001_AMD_QUE", "LIM_001_INQ_QUE",
                            "LIM_002_ISS_QUE", "LIM_002_OUT_QUE"})
    EXPECT_EQ(depth(queue), "0") << queue;
}

// A message listing without what a move changes: the put time and the backout count.
std::string as_moved(const std::string& listing) {
  return std::regex_replace(std::regex_replace(listing, std::regex(" BACKOUTCOUNT\\([0-9]+\\)"), ""),
                            std::regex(" PUTDATE\\([^)]*\\) PUTTIME\\([^)]*\\)"), "");
}

// Messages that are no readable request, put in front of a real one: a message of another
// interface, a body too short to read, and a request whose amount does not fit its field. Each is
// moved to the dead-letter queue exactly as it was read, none is answered, and the real request
// is served.
TEST_P(CreditRoad, StrayMessagesGoToTheDeadLetterQueueAsTheyWere) {
  fs::create_directories(dir("other"));
  std::ofstream(dir("other") / "tpinit_vx.dat") << "[LOCAL_QUEUES]\nQMGR=" << qm_ << "\n";
  const std::string amount = "<LIMIT><RQSOURCE>CRD</RQSOURCE><RQBRANCH>001</RQBRANCH><RQREQUESTID>BIG</RQREQUESTID>"
                             "<RQTRANTYP>CRISSUE</RQTRANTYP><RQAMOUNT>0000000000000000000001000000000</RQAMOUNT>"
                             "</LIMIT>";
  struct Stray { const char* interface; std::string body; };
  for (const Stray& stray : {Stray{"OTHER", "not a limit message"}, Stray{"LIMIT", "ab"}, Stray{"LIMIT", amount}}) {
    std::ofstream(dir("other") / "body", std::ios::trunc) << stray.body;
    const ProcessResult put = vxlink::testing::run(program(
        "other", LIMIT_PUT, {"LIM_001_ISS_QUE", stray.interface, "XML", (dir("other") / "body").string(), "CRD_CLNT_PRIM_QUE"}));
    ASSERT_EQ(put.exitCode, 0) << put.out;
  }
  const std::string before = admin({"browse", "--hex", qm_, "LIM_001_ISS_QUE"}).out;
  ASSERT_NE(before.find("not a limi|"), std::string::npos) << before;
  Running server = start_server("server", "ISS");
  lay_out("client", Side{});
  EXPECT_EQ(client("client", {"issue"}).exitCode, 0);
  const std::string served = server.stop();
  EXPECT_NE(served.find("dead-letter 100 19\ndead-letter 100 2\ndead-letter 100 " + std::to_string(amount.size()) + "\n"),
            std::string::npos)
      << served;
  EXPECT_EQ(count(served, "answered "), 1u) << served;
  EXPECT_EQ(served.find("BIG"), std::string::npos) << served;
  EXPECT_EQ(depth("LIM_DEAD_LETTER_QUE"), "3");
  EXPECT_EQ(depth("LIM_001_ISS_QUE"), "0");
  // Descriptor (ids, reply-to queue, type, priority, persistence), header and body as they were.
  EXPECT_EQ(as_moved(admin({"get", "--hex", qm_, "LIM_DEAD_LETTER_QUE"}).out), as_moved(before));
  EXPECT_NE(log_of("server").find("Body refused: Field [RQAMOUNT] of 31 characters does not fit its 22"),
            std::string::npos);
}

// Without a dead-letter queue a message that cannot be read is backed out once, then left first on
// the queue, and the server stops saying so: it is never answered.
TEST_P(CreditRoad, PoisonMessageIsLeftOnTheQueueAndStopsTheServer) {
  fs::create_directories(dir("other"));
  std::ofstream(dir("other") / "tpinit_vx.dat") << "[LOCAL_QUEUES]\nQMGR=" << qm_ << "\n";
  std::ofstream(dir("other") / "body") << "\x89PNG\r\n\x1a\n\x01\x02binary";
  ASSERT_EQ(vxlink::testing::run(program("other", LIMIT_PUT, {"LIM_001_ISS_QUE", "LIMIT", "XML",
                                                              (dir("other") / "body").string()}))
                .exitCode,
            0);
  expect_server_stops_at_poison("server");
}

// A message longer than the server's buffer fails every read: with a dead-letter queue it is moved
// there whole and the request behind it is answered; without one the server stops once, saying
// so, and the message stays.
TEST_P(CreditRoad, MessageLongerThanTheServerReadsIsMovedWholeOrLeftOnce) {
  const fs::path oversize = dir() / "oversize";
  std::ofstream(oversize) << std::string(70000, 'X');
  ASSERT_EQ(admin({"put", "--file", oversize.string(), qm_, "LIM_001_ISS_QUE"}).exitCode, 0);

  expect_server_stops_at_poison("alone");

  Running server = start_server("server", "ISS");
  lay_out("client", Side{});
  EXPECT_EQ(client("client", {"issue"}).exitCode, 0);
  const std::string served = server.stop();
  EXPECT_NE(served.find("dead-letter 100 " + std::to_string(70000 - 86) + "\n"), std::string::npos) << served;
  EXPECT_EQ(count(served, "answered "), 1u) << served;
  EXPECT_EQ(depth("LIM_001_ISS_QUE"), "0");
  const ProcessResult moved = admin({"get", qm_, "LIM_DEAD_LETTER_QUE"});
  EXPECT_EQ(moved.out, std::string(70000, 'X') + "\n");
}

TEST_P(CreditRoad, RequestOfAKilledServerIsAnsweredOnceByTheNext) {
  Running first = start_server("server", "ISS", {"--pause-before-reply", "60"});
  lay_out("client", Side{});
  Running asking = start("client", CREDIT_CLIENT, {"--id", "K", "--wait", "60", "issue"});
  ASSERT_TRUE(first.wait_for("read K1 CRISSUE")) << first.output();
  first.process->signal(SIGKILL);
  first.wait();
  Running second = start_server("server", "ISS");
  EXPECT_EQ(asking.wait(), 0) << asking.output();
  EXPECT_NE(asking.output().find("response issue K1 141 CRISSRESP APPROVED key=CRD001K1\n"), std::string::npos)
      << asking.output();
  const std::string served = second.stop();
  EXPECT_EQ(count(served, "answered K1 "), 1u) << served;
  EXPECT_EQ(depth("LIM_001_ISS_QUE"), "0");
  EXPECT_EQ(depth("CRD_CLNT_PRIM_QUE"), "0");
}

TEST_P(CreditRoad, ClientReconnectsAfterTheQueueManagerRestarts) {
  if (GetParam() == "amqp") GTEST_SKIP() << "a queue manager on the broker stops only with the broker";
  lay_out("client", Side{});
  Running asking = start("client", CREDIT_CLIENT, {"--id", "Q", "--wait", "60", "issue", "issue"});
  ASSERT_TRUE(asking.wait_for("request issue Q1 100")) << asking.output();
  // The request is sent and the client goes on to read its response: the queue manager goes away
  // and comes back under it. Whether that happens before or during its first read, the read finds
  // the connection broken, so no pause is needed to place it.
  ASSERT_EQ(admin({"stop", qm_}).exitCode, 0);
  ASSERT_EQ(admin({"start", qm_}).exitCode, 0);
  Running server = start_server("server", "ISS");
  EXPECT_EQ(asking.wait(), 0) << asking.output();
  const std::string out = asking.output();
  EXPECT_NE(out.find("response issue Q1 141"), std::string::npos) << out;
  EXPECT_NE(out.find("request issue Q2 100\nresponse issue Q2 141"), std::string::npos) << out;
  server.stop();
  const std::string log = log_of("client");
  const std::size_t lost = log.find("Client connection was disconnected");
  const std::size_t back = log.find("Successfully reconnected");
  EXPECT_NE(lost, std::string::npos) << log;
  EXPECT_NE(back, std::string::npos) << log;
  EXPECT_LT(lost, back);
}

// Twenty clients against two servers on one request queue; every response reaches the client
// that asked, none is lost or duplicated. CREDITGATE_FULL_LOAD=1 runs the full 1,000 requests per
// client; by default each sends 100, which keeps the run short on small machines.
TEST_P(CreditRoad, TwentyClientsAgainstTwoServers) {
  const int perClient = std::getenv("CREDITGATE_FULL_LOAD") != nullptr ? 1000 : 100;
  constexpr int kClients = 20;
  std::string queues;
  for (int c = 1; c <= kClients; ++c) queues += "DEFINE QLOCAL(C" + std::to_string(c) + "_CLNT_PRIM_QUE)\n";
  ASSERT_EQ(admin({"run", qm_}, queues).exitCode, 0);
  Running one = start_server("server-1", "ISS");
  Running two = start_server("server-2", "ISS");
  std::vector<Running> clients;
  for (int c = 1; c <= kClients; ++c) {
    const std::string name = "C" + std::to_string(c);
    Side side;
    side.client = name;
    lay_out(name, side);
    clients.push_back(start(name, CREDIT_CLIENT,
                            {"--id", name + "-", "--count", std::to_string(perClient), "--wait", "120", "issue"}));
  }
  const std::string done = "done " + std::to_string(perClient) + " " + std::to_string(perClient) + "\n";
  for (Running& c : clients) {
    EXPECT_EQ(c.wait(std::chrono::seconds(1800)), 0);
    const std::string out = c.output();
    EXPECT_NE(out.find(done), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(count(out, "mismatch"), 0u);
  }
  std::map<std::string, int> answered;
  for (Running* server : {&one, &two}) {
    std::istringstream lines(server->stop());
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("answered ")) ++answered[line.substr(9, line.find(' ', 9) - 9)];
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kClients * perClient));
  for (const auto& [id, times] : answered) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(depth("LIM_001_ISS_QUE"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, CreditRoad, ::testing::ValuesIn(vxlink::testing::built_backends()),
                         [](const auto& p) { return p.param; });

}  // namespace
