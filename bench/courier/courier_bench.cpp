// Benchmarks of the transport library against baselines measured in the same run:
//   persistent send + receive + confirm between two processes (one leg of a ping-pong)
//       vs the same with raw queue-manager calls, and vs the disk's fdatasync rate
//   tpSendMsg with alerts and statistics on, beside both off
// The store lives under MQI_BENCH_DIR (default /var/tmp). Ratios are printed at the end; no
// figure is asserted.
#include <benchmark/benchmark.h>
#include <courier.h>
#include <fcntl.h>
#include <mqi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/support/bench_queue_calls.hpp"
#include "bench/support/bench_scratch.hpp"
#include "bench/support/figures.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLegs = 400;
const std::string kBody(200, 'r');

// A scratch store with queue manager BENCH and queues PING, PONG, OUT and the alert queue, and
// two initialization files: one per side of the ping-pong.
struct Scratch {
  vxlink::bench::ScratchStore store{"courier-bench", "store"};
  fs::path dir = store.dir();
  Scratch() {
    std::ofstream(dir / "queues.mqsc") << "DEFINE QLOCAL(PING) MAXDEPTH(999999)\nDEFINE QLOCAL(PONG) MAXDEPTH(999999)\n"
                                          "DEFINE QLOCAL(OUT) MAXDEPTH(999999)\nDEFINE QLOCAL(MON_ALERT_QUE) MAXDEPTH(999999)\n";
    vxlink::bench::make_qmgr_with_mqadmin(MQADMIN_PATH, "BENCH", {(dir / "queues.mqsc").string()});
  }
  // An initialization file for one side, selected by TPINITFILEDIR.
  void use_side(const std::string& side, const std::string& primary, const std::string& extra = {}) const {
    fs::create_directories(dir / side);
    std::ofstream(dir / side / "tpinit_vx.dat")
        << "[LOCAL_QUEUES]\nQMGR=BENCH\nPRIMQUEUE=" << primary << "\nQUEUE=OUT\n[LOGGING]\nLOGLEVEL=0\n" << extra;
    setenv("TPINITFILEDIR", (dir / side).c_str(), 1);
    setenv("TPLOGFILEDIR", (dir / side).c_str(), 1);
  }
};

std::optional<Scratch> g_scratch;
Scratch& scratch() {
  if (!g_scratch) g_scratch.emplace();
  return *g_scratch;
}

// One side of the courier ping-pong: reads from its primary queue, answers on the other queue.
int courier_side(const std::string& side, const char* primary, const char* other, bool starts) {
  scratch().use_side(side, primary);
  if (tpInitConn() != tpSUCCESS) return 1;
  if (!std::freopen("/dev/null", "w", stdout)) return 1;  // the size setters trace on standard output
  int32_t out = 0;
  tpOpenQ(5, other, &out, 2, 0, 0);
  tpSetDelivery(0);
  tpSetGetTimeOut(3000);
  static char body[TP_MAX_MSG_SIZE];
  tpSetMsgSize(static_cast<int32_t>(kBody.size()));
  for (int i = 0; i < kLegs; ++i) {
    if (starts && tpSendMsg(out, kBody.c_str(), 0, 0, 0) != tpSUCCESS) return 2;
    if (tpReceiveMsg(1, 0, body, 0, 0, 0) != tpSUCCESS || tpConfirmMsg(nullptr, 0, 0, 0) != tpSUCCESS) return 3;
    if (!starts && tpSendMsg(out, kBody.c_str(), 0, 0, 0) != tpSUCCESS) return 2;
  }
  tpExitConn();
  return 0;
}

// The same with the raw calls: put persistent under syncpoint and commit; get with wait under
// syncpoint and commit.
int raw_side(const char* in, const char* other, bool starts) {
  using namespace vxlink::bench;
  const QueueConnection c("BENCH");
  const MQHCONN h = c.handle();
  const MQHOBJ input = open_queue(h, in, MQOO_INPUT_SHARED), output = open_queue(h, other, MQOO_OUTPUT);
  char buffer[4096];
  std::memset(buffer, 'r', sizeof buffer);
  const std::span<const char> message(buffer, kBody.size() + VX_HEADER_SIZE);
  auto put = [&] { return put_message(h, output, message, MQPER_PERSISTENT, MQPMO_SYNCPOINT) == 0 && commit(h) == 0; };
  auto get = [&] { return get_message(h, input, buffer, MQGMO_WAIT | MQGMO_SYNCPOINT, 3000) == 0 && commit(h) == 0; };
  for (int i = 0; i < kLegs; ++i) {
    if (starts && !put()) return 2;
    if (!get()) return 3;
    if (!starts && !put()) return 2;
  }
  return 0;
}

void BM_CourierPersistentLeg(benchmark::State& state) {
  scratch();
  vxlink::bench::time_two_processes(state, kLegs * 2, [](bool first) {
    return first ? courier_side("a", "PING", "PONG", true) : courier_side("b", "PONG", "PING", false);
  });
}

void BM_RawPersistentLeg(benchmark::State& state) {
  scratch();
  vxlink::bench::time_two_processes(state, kLegs * 2, [](bool first) {
    return first ? raw_side("PING", "PONG", true) : raw_side("PONG", "PING", false);
  });
}

void BM_Fdatasync(benchmark::State& state) { vxlink::bench::time_fdatasync(state, scratch().dir / "sync.bin"); }

// tpSendMsg of a not-persistent message in this process, with the monitor feeds off or on
// (every line an alert, a statistics record every 20 sends).
void BM_SendMonitor(benchmark::State& state) {
  const bool monitored = state.range(0) != 0;
  scratch().use_side("send", "PING",
                     monitored ? "[MONITORFLAGS]\nALERTS=Y\nLOGLEVEL=2\nALERTQUE=MON_ALERT_QUE\n"
                                 "[STATISTICS]\nSENDSTATS=Y\nINCREMENT=20\n"
                               : "");
  if (tpInitConn() != tpSUCCESS) return state.SkipWithError("tpInitConn failed");
  int32_t out = 0;
  tpOpenQ(5, "OUT", &out, 2, 0, 0);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int devnull = ::open("/dev/null", O_WRONLY);
  dup2(devnull, STDOUT_FILENO);
  tpSetMsgSize(static_cast<int32_t>(kBody.size()));
  for (auto _ : state)
    if (tpSendMsg(out, kBody.c_str(), 0, 0, 0) != tpSUCCESS) state.SkipWithError("tpSendMsg failed");
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(devnull);
  close(saved);
  tpExitConn();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CourierPersistentLeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPersistentLeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fdatasync)->MinTime(1.0);
BENCHMARK(BM_SendMonitor)->Arg(0)->Arg(1)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  const auto leg = figures.rate("BM_CourierPersistentLeg");
  const auto fdatasync = figures.rate("BM_Fdatasync");
  std::printf("\nratios\n");
  vxlink::bench::print_ratio("courier persistent leg / raw calls", leg, figures.rate("BM_RawPersistentLeg"), ">= 0.9");
  vxlink::bench::print_ratio("courier persistent leg / half the fdatasync rate", leg,
                             fdatasync ? std::optional(*fdatasync / 2) : std::nullopt, ">= 0.3");
  vxlink::bench::print_ratio("tpSendMsg with alerts and statistics / without", figures.rate("BM_SendMonitor/1"),
                             figures.rate("BM_SendMonitor/0"), "reported");
  g_scratch.reset();
  return 0;
}
