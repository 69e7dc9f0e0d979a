// FX rates between real processes: the example sender and receiver, each with its own working
// directory and configuration from examples/config, through a queue manager whose queues come
// from examples/fx_queues.mqsc, on every backend (see backends.hpp).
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
#include "tests/support/queue_manager.hpp"

namespace fs = std::filesystem;
using vxlink::testing::Background;
using vxlink::testing::ProcessResult;
using vxlink::testing::ProcessSpec;
using vxlink::testing::run;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string kUsd = "USD,20240315,0000000001.08250000,N";
const std::string kEur = "EUR,20240315,0000000000.92370000,Y";
const std::string kGbp = "GBP,20240315,0000000000.78910000,N";

// The line a program prints for a rate of the CSV form.
std::string shown(const char* word, std::string rate) {
  for (char& c : rate)
    if (c == ',') c = ' ';
  return std::string(word) + " " + rate + "\n";
}

class FxBetweenProcesses : public vxlink::testing::SystemTest {
 protected:
  void SetUp() override {
    // A branch whose rate queue holds two messages at most, for the failing puts.
    ASSERT_NO_FATAL_FAILURE(begin("vxfx", "FXQM",
                                  read_file(fs::path(FX_EXAMPLES) / "fx_queues.mqsc") +
                                      "DEFINE QLOCAL(GVA_FDF_QUE) MAXDEPTH(2)\n"));
    const fs::path config = fs::path(FX_EXAMPLES) / "config";
    for (const char* side : {"send", "receive"}) {
      fs::create_directories(dir() / side);
      std::string init = read_file(config / (std::string("tpinit_vx_") + side + ".dat"));
      init.replace(init.find("QMGR=FXQM"), 9, "QMGR=" + qm_);
      std::ofstream(dir() / side / "tpinit_vx.dat") << init;
      fs::copy_file(config / "apFXRate_desc.dat", dir() / side / "apFXRate_desc.dat");
    }
    fs::copy_file(config / "apinit_fxrate.dat", dir() / "send" / "apinit_fxrate.dat");
  }
  // A program of the FX examples in the directory of a side, its standard error with its output.
  ProcessSpec program(const std::string& side, const char* path, std::vector<std::string> args) const {
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", path});
    const std::string at = (dir() / side).string() + "/";
    return {args, {"TPINITFILEDIR=" + at, "TPLOGFILEDIR=" + at, "MQI_STORE_DIR=" + store().string()}, at, {}};
  }
  ProcessResult send(std::vector<std::string> args) const { return lines(run(program("send", FX_SEND, args))); }
  ProcessResult receive(std::vector<std::string> args = {"ZRH"}) const {
    return lines(run(program("receive", FX_RECEIVE, args)));
  }

  // The program's own lines, without the transport's size traces.
  static ProcessResult lines(ProcessResult r) {
    r.out = vxlink::testing::without_size_traces(r.out);
    return r;
  }

  int depth(const std::string& queue) const {
    const auto shown = admin({"run", qm_}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n");
    std::smatch m;
    return std::regex_search(shown.out, m, std::regex("CURDEPTH\\(([0-9]+)\\)")) ? std::stoi(m[1]) : -1;
  }

  std::string daily_log(const std::string& side) const {
    for (const auto& entry : fs::directory_iterator(dir() / side))
      if (entry.path().filename().string().starts_with("VX")) return read_file(entry.path());
    return {};
  }

};

TEST_P(FxBetweenProcesses, RatesFromArgumentsAndACsvFileArriveInOrder) {
  EXPECT_EQ(send({"ZRH01", kUsd, kEur}).out, shown("sent", kUsd) + shown("sent", kEur));
  std::ofstream(dir() / "send" / "rates.csv") << kGbp << "\r\nusd,20240315,0000000001.08250000,N\n\n"
                                              << "CHF,2024031,0000000000.96410000,Y\n"
                                              << kUsd << "\n";
  const ProcessResult fromFile = send({"ZRH01", "-f", "rates.csv"});
  EXPECT_EQ(fromFile.out,
            shown("sent", kGbp) + "line 2: apBADVALUE (-217)\nline 4: apBADVALUE (-217)\n" + shown("sent", kUsd));
  EXPECT_EQ(fromFile.exitCode, 1);
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 4);

  const ProcessResult got = receive();
  EXPECT_EQ(got.out,
            shown("rate", kUsd) + shown("rate", kEur) + shown("rate", kGbp) + shown("rate", kUsd) + "drained 4\n");
  EXPECT_EQ(got.exitCode, 0);
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 0);
  EXPECT_EQ(receive().out, "drained 0\n");

  // Bad arguments: a usage line and no connection.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ZRH01"}, {"ZRH01", "-f"}}) {
    const ProcessResult bad = send(args);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.out.starts_with("usage: vxlink-fx_send")) << bad.out;
  }
  EXPECT_EQ(receive({}).exitCode, 2);
}

// A rate whose body cannot be read is not shown as a rate: the receiver backs it out once, then
// leaves it first on the queue and stops saying so; the rates behind it wait for an operator.
TEST_P(FxBetweenProcesses, PoisonRateIsLeftOnTheQueueAndStopsTheReceiver) {
  EXPECT_EQ(send({"ZRH01", kUsd}).exitCode, 0);
  std::ofstream(dir() / "send" / "body") << "<FXRAT><CURRCODE>EUR</CURRCODE><SPOTRATE>-1e30</SPOTRATE></FXRAT>";
  ASSERT_EQ(run(program("send", LIMIT_PUT, {"ZRH_FDF_QUE", "FXRAT", "XML", (dir() / "send" / "body").string()})).exitCode,
            0);
  EXPECT_EQ(send({"ZRH01", kEur}).exitCode, 0);
  const ProcessResult got = receive();
  EXPECT_EQ(got.out, shown("rate", kUsd) + "vxlink-fx_receive: poison rate left on ZRH_FDF_QUE (status -217)\n");
  EXPECT_EQ(got.exitCode, 3);
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 2);
  EXPECT_NE(daily_log("receive").find("Body refused: Field [SPOTRATE] is not 19 characters"), std::string::npos);
}

// A message longer than the receiver reads fails every get: without a dead-letter queue the
// receiver stops once, saying so; with one it moves the message there whole and reads the rate
// behind it.
TEST_P(FxBetweenProcesses, MessageLongerThanTheReceiverReadsIsMovedWholeOrLeftOnce) {
  const fs::path oversize = dir() / "oversize";
  std::ofstream(oversize) << std::string(70000, 'X');
  ASSERT_EQ(admin({"put", "--file", oversize.string(), qm_, "ZRH_FDF_QUE"}).exitCode, 0);
  ASSERT_EQ(send({"ZRH01", kUsd}).exitCode, 0);
  const ProcessResult left = receive();
  EXPECT_EQ(left.exitCode, 3);
  EXPECT_EQ(left.out, "vxlink-fx_receive: poison rate left on ZRH_FDF_QUE (70000 bytes, longer than a rate)\n");
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 2);

  admin({"run", qm_}, "DEFINE QLOCAL(ZRH_DEAD_LETTER_QUE)\n");
  const ProcessResult moved = receive({"ZRH", "--dead-letter", "ZRH_DEAD_LETTER_QUE"});
  EXPECT_EQ(moved.exitCode, 0) << moved.out;
  EXPECT_EQ(moved.out, "dead-letter " + std::to_string(70000 - 86) + "\n" + shown("rate", kUsd) + "drained 1\n");
  EXPECT_EQ(depth("ZRH_FDF_QUE"), 0);
  EXPECT_EQ(admin({"get", qm_, "ZRH_DEAD_LETTER_QUE"}).out, std::string(70000, 'X') + "\n");
}

TEST_P(FxBetweenProcesses, RateOfAKilledReceiverComesToTheNextOne) {
  ASSERT_EQ(send({"ZRH01", kUsd, kEur}).exitCode, 0);
  {
    Background holder(program("receive", FX_RECEIVE, {"ZRH", "--hold"}));
    const std::string line = vxlink::testing::read_own_line(holder);
    EXPECT_EQ(line + "\n", shown("rate", kUsd));
    holder.signal(SIGKILL);
    holder.wait();
  }
  const ProcessResult got = receive();
  EXPECT_EQ(got.out, shown("rate", kUsd) + shown("rate", kEur) + "drained 2\n");
}

// A put that fails ends the sender with the status as exit code (tpFAILURE, -205, for a full
// queue) after two log lines; the rates sent before stay, nothing of the failed one is visible.
TEST_P(FxBetweenProcesses, FailedPutEndsTheSenderWithNothingHalfSent) {
  const ProcessResult sent = send({"GVA01", kUsd, kEur, kGbp, kUsd});
  EXPECT_EQ(sent.exitCode, -205 & 0xFF);
  EXPECT_EQ(sent.out, shown("sent", kUsd) + shown("sent", kEur));
  EXPECT_EQ(depth("GVA_FDF_QUE"), 2);
  const std::string log = daily_log("send");
  EXPECT_NE(log.find("[Unknown failure:[-205] when attempting to send Msg#:[3] to Q:[GVA_FDF_QUE]]"),
            std::string::npos);
  EXPECT_NE(log.find("[apSendFXRate failed with code:[-205]]"), std::string::npos);
  const ProcessResult status =
      admin({"run", qm_}, "DISPLAY QSTATUS(GVA_FDF_QUE) IPPROCS OPPROCS UNCOM\n");
  EXPECT_NE(status.out.find("UNCOM(0)"), std::string::npos) << status.out;
}

// A relay dies on a failed forward while it holds a rate it read: the queue manager backs out the
// dead process's unit of work, so the rate is back on its queue, neither lost nor sent twice.
TEST_P(FxBetweenProcesses, DyingRelayLeavesTheRateItHeldOnItsQueue) {
  ASSERT_EQ(send({"ZRH01", kUsd, kEur, kGbp}).exitCode, 0);
  const ProcessResult relayed = lines(run(program("receive", FX_RELAY, {"ZRH", "GVA01"})));
  EXPECT_EQ(relayed.exitCode, -205 & 0xFF);
  EXPECT_EQ(relayed.out, "forwarded USD\nforwarded EUR\n");
  EXPECT_EQ(depth("GVA_FDF_QUE"), 2);
  EXPECT_EQ(receive().out, shown("rate", kGbp) + "drained 1\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, FxBetweenProcesses, ::testing::ValuesIn(vxlink::testing::built_backends()),
                         [](const auto& p) { return p.param; });

}  // namespace
