// What one sample of the monitor costs against the depth of the alert queue: with 100 and with
// 10,000 records on it, the CPU time of a sample (the queue manager's state, the inquiry of its
// queues, the reading of the alert queue) while one new record arrives between samples, and the
// messages it browsed; the first sample, which reads the whole queue, is reported apart. The
// ratio of the two depths is printed at the end: a sample should cost the same whatever the
// depth. MONITOR_BENCH_SAMPLES (default 20) samples are measured at each depth.
#include "bench/support/bench_store.hpp"
#include "bench/support/figures.hpp"
#include "tests/support/monitor_record.hpp"
#include "tools/monitor/sampler.hpp"

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int samples() {
  const char* s = std::getenv("MONITOR_BENCH_SAMPLES");
  return s ? std::max(1, std::atoi(s)) : 20;
}

// Puts `count` alert records on the alert queue as the transport does: not persistent, outside
// syncpoint.
bool put_alerts(vxlink::mqi::Session& session, std::int64_t queue, int count, int& serial) {
  for (int i = 0; i < count; ++i) {
    const std::string message = vxlink::testing::alert_message("alert " + std::to_string(++serial));
    MQMD md = {MQMD_DEFAULT};
    md.Persistence = MQPER_NOT_PERSISTENT;
    if (session.put(queue, md, false, true, std::as_bytes(std::span(message))) != MQRC_NONE) return false;
  }
  return true;
}

void BM_MonitorSample(benchmark::State& state) {
  vxlink::bench::ScratchStore store("monitor-bench");
  if (!vxlink::bench::define_queues("sqlite", "MONB", {"ALERTS"})) {
    state.SkipWithError("no queue manager");
    return;
  }
  std::unique_ptr<vxlink::mqi::Session> writer;
  vxlink::mqi::OpenedQueue alerts;
  int serial = 0;
  if (vxlink::mqi::backend_by_name("sqlite")->connect("MONB", writer) != MQRC_NONE ||
      writer->open("ALERTS", "", 0, true, false, alerts) != MQRC_NONE ||
      !put_alerts(*writer, alerts.id, static_cast<int>(state.range(0)), serial)) {
    state.SkipWithError("cannot fill the alert queue");
    return;
  }
  vxlink::monitor::QmgrProbe probe("MONB", "ALERTS");
  double start = cpu_seconds();
  benchmark::DoNotOptimize(probe.take());
  const double first = cpu_seconds() - start;
  double cpu = 0;
  std::int64_t browsed = 0;
  for (auto _ : state) {
    if (!put_alerts(*writer, alerts.id, 1, serial)) state.SkipWithError("put");
    start = cpu_seconds();
    vxlink::monitor::Snapshot s = probe.take();
    cpu += cpu_seconds() - start;
    browsed += probe.alerts().browsed();
    if (!s.error.empty() || s.alerts.empty()) state.SkipWithError(s.error.empty() ? "no alert read" : s.error.c_str());
  }
  writer->disconnect();
  const auto n = static_cast<double>(state.iterations());
  state.counters["cpu_us_per_sample"] = cpu / n * 1e6;
  state.counters["browsed_per_sample"] = static_cast<double>(browsed) / n;
  state.counters["first_sample_cpu_ms"] = first * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int depth : {100, 10000})
    benchmark::RegisterBenchmark("BM_MonitorSample", BM_MonitorSample)
        ->Arg(depth)->Iterations(samples())->Unit(benchmark::kMillisecond);
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  benchmark::Shutdown();
  std::printf("\nmonitor ratios (same run):\n");
  vxlink::bench::print_ratio("monitor CPU per sample, 10,000 records / 100 records",
                             figures.counter("BM_MonitorSample/10000", "cpu_us_per_sample"),
                             figures.counter("BM_MonitorSample/100", "cpu_us_per_sample"), "~1, not the depth");
  vxlink::bench::print_ratio("monitor messages browsed per sample, 10,000 / 100",
                             figures.counter("BM_MonitorSample/10000", "browsed_per_sample"),
                             figures.counter("BM_MonitorSample/100", "browsed_per_sample"), "~1");
  return 0;
}
