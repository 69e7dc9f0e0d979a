// The credit road against its baseline, measured in the same run:
//   a credit issue request and its response between a client and a server process through the
//   limit interface, vs the bare queue-manager round trip of the same message sizes (put
//   persistent and commit; get with wait under syncpoint, answer and commit together).
// The store lives under MQI_BENCH_DIR (default /var/tmp). The ratio is printed at the end; no
// figure is asserted.
#include <benchmark/benchmark.h>
#include <creditgate.h>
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

constexpr int kRounds = 300;

// A scratch store with queue manager LIMQM and the limit queues, working directories for the
// client and the server, and the bare round trip's two queues.
struct Scratch {
  vxlink::bench::ScratchStore store{"creditgate-bench", "store"};
  fs::path dir = store.dir();
  Scratch() {
    const fs::path config = LIMIT_CONFIG;
    std::ofstream(dir / "queues.mqsc") << "DEFINE QLOCAL(RAW_REQ) MAXDEPTH(999999)\n"
                                          "DEFINE QLOCAL(RAW_REP) MAXDEPTH(999999)\n";
    vxlink::bench::make_qmgr_with_mqadmin(MQADMIN_PATH, "LIMQM",
                                          {(config / "limit_queues.mqsc").string(), (dir / "queues.mqsc").string()});
    for (const char* side : {"client", "server"}) {
      fs::create_directories(dir / side);
      for (const auto& entry : fs::directory_iterator(config))
        if (entry.path().filename().string().ends_with("_desc.dat") || entry.path().filename() == "apinit_limit.dat")
          fs::copy_file(entry.path(), dir / side / entry.path().filename());
      std::ofstream(dir / side / "tpinit_vx.dat")
          << "[LOCAL_QUEUES]\nQMGR=LIMQM\n" << (side == std::string("server") ? "QUEUE=LIM_001_ISS_QUE\n" : "")
          << "[LOGGING]\nLOGLEVEL=0\n";
    }
  }
  // Makes this process one side: its working directory, files and log there, no size traces.
  void become(const char* side) const {
    const fs::path d = dir / side;
    fs::current_path(d);
    setenv("TPINITFILEDIR", (d.string() + "/").c_str(), 1);
    setenv("TPLOGFILEDIR", (d.string() + "/").c_str(), 1);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(9);  // the size setters trace on standard output
  }
  // The message lengths (header included) the limit road carried, for the bare round trip.
  void keep_size(const char* what, int32_t size) const { std::ofstream(dir / what) << size; }
  int size(const char* what) const {
    int n = 0;
    std::ifstream(dir / what) >> n;
    return n;
  }
};

std::optional<Scratch> g_scratch;
Scratch& scratch() {
  if (!g_scratch) g_scratch.emplace();
  return *g_scratch;
}

// A credit issue as a client application fills it.
void fill_issue(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "BENCH%06d", n);
  apbsSetLimitData(LIM_RQSOURCE, "CRD");
  apbsSetLimitData(LIM_RQBRANCH, "001");
  apbsSetLimitData(LIM_RQREQUESTID, id);
  apbsSetLimitData(LIM_RQBORROWER, "ACME TRADING");
  apbsSetLimitData(LIM_RQFACILITYID, "FAC001");
  apbsSetLimitData(LIM_RQCURRENCY, "USD");
  apbsSetLimitData(LIM_RQAMOUNT, "250000.00");
  apbsSetLimitData(LIM_RQVALUEDATE, "03152024");
  apbsSetLimitData(LIM_RQMATDATE, "03152025");
}

int limit_client() {
  scratch().become("client");
  int32_t size = 0;
  for (int i = 0; i < kRounds; ++i) {
    fill_issue(i);
    if (apcsIssueLimitCr() != tpSUCCESS) return 2;
    int32_t status;
    while ((status = apcsGetLimitResp()) == tpNOMSG) {
    }
    if (status != LIM_OTHER_RESPONSE || apbsConfirmLimit() != tpSUCCESS) return 3;
    tpGetMsgSize(&size, 0, 0, 0);
  }
  scratch().keep_size("response.size", size);
  apbsExitLimitClient(LIM_EXIT_NORMAL);
  return 0;
}

int limit_server() {
  scratch().become("server");
  char value[64];
  int32_t size = 0;
  for (int i = 0; i < kRounds; ++i) {
    int32_t status;
    while ((status = apsGetNextRequest()) == tpNOMSG) {
    }
    if (status != tpSUCCESS) return 2;
    tpGetMsgSize(&size, 0, 0, 0);
    apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
    for (auto [from, to] : {std::pair{LIM_RQSOURCE, LIM_RSSOURCE}, {LIM_RQBRANCH, LIM_RSBRANCH},
                            {LIM_RQREQUESTID, LIM_RSREQUESTID}}) {
      apbsGetLimitData(from, value, sizeof value);
      apbsSetLimitData(to, value);
    }
    apbsSetLimitData(LIM_RSSTATE, "APPROVED");
    apbsSetLimitData(LIM_RSMSGTEXT, "Processed by the limit server");
    if (apsPutTranResp() != tpSUCCESS || apbsConfirmLimit() != tpSUCCESS) return 3;
  }
  scratch().keep_size("request.size", size);
  apbsExitLimitServer(LIM_EXIT_NORMAL);
  return 0;
}

// The bare round trip: the client puts its request persistent and commits, then waits for the
// answer under syncpoint and commits; the server gets the request under syncpoint and puts the
// answer, committing both at once.
int raw_side(bool client) {
  using namespace vxlink::bench;
  const int requestSize = scratch().size("request.size"), responseSize = scratch().size("response.size");
  if (requestSize <= 0 || responseSize <= 0) return 4;
  const QueueConnection c("LIMQM");
  const MQHCONN h = c.handle();
  const MQHOBJ input = open_queue(h, client ? "RAW_REP" : "RAW_REQ", MQOO_INPUT_SHARED);
  const MQHOBJ output = open_queue(h, client ? "RAW_REQ" : "RAW_REP", MQOO_OUTPUT);
  static char buffer[LIM_MSG_SIZE + 100];
  std::memset(buffer, 'r', sizeof buffer);
  auto put = [&](int size) {
    return put_message(h, output, std::span<const char>(buffer, static_cast<std::size_t>(size)), MQPER_PERSISTENT,
                       MQPMO_SYNCPOINT) == 0;
  };
  auto get = [&] { return get_message(h, input, buffer, MQGMO_WAIT | MQGMO_SYNCPOINT, 3000) == 0; };
  for (int i = 0; i < kRounds; ++i) {
    if (client) {
      if (!put(requestSize) || commit(h) != 0 || !get() || commit(h) != 0) return 2;
    } else {
      if (!get() || !put(responseSize) || commit(h) != 0) return 3;
    }
  }
  return 0;
}

template <typename Side>
void run(benchmark::State& state, Side side) {
  scratch();
  vxlink::bench::time_two_processes(state, kRounds, side);
}

void BM_CreditIssueRoundTrip(benchmark::State& state) {
  run(state, [](bool client) { return client ? limit_client() : limit_server(); });
  state.counters["request_bytes"] = scratch().size("request.size");
  state.counters["response_bytes"] = scratch().size("response.size");
}

void BM_BareRoundTrip(benchmark::State& state) {
  run(state, [](bool client) { return raw_side(client); });
}

// The limit road runs first: it leaves the message sizes that the bare round trip uses.
BENCHMARK(BM_CreditIssueRoundTrip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRoundTrip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  std::printf("\nratios\n");
  vxlink::bench::print_ratio("credit issue round trip / bare queue-manager round trip",
                             figures.rate("BM_CreditIssueRoundTrip"), figures.rate("BM_BareRoundTrip"), ">= 0.7");
  g_scratch.reset();
  return 0;
}
