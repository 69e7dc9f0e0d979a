// Browsing and dumping a deep queue of the embedded queue manager, 10,000 and 100,000 persistent
// 200-byte messages: the time to browse them all through the MQI calls (MQGET with
// MQGMO_BROWSE_FIRST, then _NEXT) and to dump them with the built mqadmin (`mqadmin dump`),
// beside the time the same messages took to put (units of 1,000). The ratios of 100,000 to
// 10,000 are printed at the end: a cost that grows with the work gives about 10. A case that runs
// longer than MQI_BENCH_CASE_SECONDS (default 60) is stopped there and reported as cut, with how
// far it came; its ratio is then a lower bound. The store lives under MQI_BENCH_DIR (default
// /var/tmp).
#include "bench/support/bench_queue_calls.hpp"
#include "bench/support/bench_store.hpp"
#include "bench/support/figures.hpp"

#include <benchmark/benchmark.h>
#include <mqi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// When a case started at `start` is stopped.
Clock::time_point case_deadline(Clock::time_point start) {
  const char* s = std::getenv("MQI_BENCH_CASE_SECONDS");
  const double seconds = s ? std::max(1.0, std::atof(s)) : 60.0;
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

const char kBody[] = "a persistent message of the size of a small request, two hundred bytes or so .......";

// Puts `n` persistent messages in units of 1,000; false on any failure.
bool fill(MQHCONN h, MQHOBJ o, long n) {
  using namespace vxlink::bench;
  for (long i = 0; i < n; ++i) {
    if (put_message(h, o, kBody, MQPER_PERSISTENT, MQPMO_SYNCPOINT) != MQRC_NONE) return false;
    if ((i % 1000 == 999 || i == n - 1) && commit(h) != MQRC_NONE) return false;
  }
  return true;
}

// Browses the queue to its end or until the deadline; returns the messages browsed, -1 on failure.
long browse_all(MQHCONN h, MQHOBJ o, Clock::time_point deadline) {
  char buf[512];
  for (long n = 0;; ++n) {
    if (Clock::now() > deadline) return n;
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = (n == 0 ? MQGMO_BROWSE_FIRST : MQGMO_BROWSE_NEXT);
    MQLONG length = 0, cc, rc;
    MQGET(h, o, &md, &gmo, sizeof buf, buf, &length, &cc, &rc);
    if (rc == MQRC_NO_MSG_AVAILABLE) return n;
    if (cc == MQCC_FAILED) return -1;
  }
}

// Runs `mqadmin dump BROWSE DEEP FILE` until it ends or the deadline, when it is killed. Returns
// its exit status, or -1 when it was killed.
int dump(const std::string& file, Clock::time_point deadline) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(MQADMIN_PATH, "mqadmin", "dump", "BROWSE", "DEEP", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_BrowseDump(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    vxlink::bench::ScratchStore store("mqi-browse");
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    MQLONG cc, rc;
    MQHOBJ o = MQHO_UNUSABLE_HOBJ;
    if (vxlink::bench::define_queues("sqlite", "BROWSE", {"DEEP"})) MQCONN("BROWSE", &h, &cc, &rc);
    if (h != MQHC_UNUSABLE_HCONN) o = vxlink::bench::open_queue(h, "DEEP", MQOO_OUTPUT | MQOO_BROWSE);
    auto t = Clock::now();
    if (o == MQHO_UNUSABLE_HOBJ || !fill(h, o, n)) {
      state.SkipWithError("cannot fill the queue");
      break;
    }
    state.counters["put_s"] = seconds_since(t);
    t = Clock::now();
    const long browsed = browse_all(h, o, case_deadline(t));
    state.counters["browse_s"] = seconds_since(t);
    state.counters["browsed"] = static_cast<double>(browsed);
    MQDISC(&h, &cc, &rc);
    if (browsed < 0) {
      state.SkipWithError("browse failed");
      break;
    }
    t = Clock::now();
    const int exit_status = dump(store.dir() + "/deep.dump", case_deadline(t));
    state.counters["dump_s"] = seconds_since(t);
    state.counters["dump_cut"] = exit_status < 0 ? 1 : 0;
    if (exit_status > 0) {
      state.SkipWithError("mqadmin dump failed");
      break;
    }
    state.SetIterationTime(1);
  }
}

BENCHMARK(BM_BrowseDump)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The ratio of a figure at 100,000 messages to 10,000, marked as a lower bound when the larger
// case was cut at the time limit.
void print_growth(const vxlink::bench::FigureReporter& figures, const char* what, const char* key, bool cut,
                  const char* goal) {
  const auto big = figures.counter("BM_BrowseDump/100000", key), small = figures.counter("BM_BrowseDump/10000", key);
  if (!big || !small || *small <= 0) return;
  std::printf("%-58s %s%6.2f   (goal %s%s)\n", what, cut ? ">=" : "  ", *big / *small, goal,
              cut ? "; cut at MQI_BENCH_CASE_SECONDS" : "");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  benchmark::Shutdown();
  std::printf("\nbrowse and dump ratios (same run):\n");
  const bool browse_cut = figures.counter("BM_BrowseDump/100000", "browsed").value_or(0) < 100000;
  print_growth(figures, "browse 100,000 messages / 10,000 (time)", "browse_s", browse_cut, "<= 12");
  print_growth(figures, "mqadmin dump 100,000 messages / 10,000 (time)", "dump_s",
               figures.counter("BM_BrowseDump/100000", "dump_cut").value_or(0) > 0, "<= 12");
  print_growth(figures, "put 100,000 messages / 10,000 (time, for scale)", "put_s", false, "reported");
  return 0;
}
