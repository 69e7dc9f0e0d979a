// How the embedded queue manager scales with processes, beside its baselines in the same run:
// 1, 2, 4, 8 and 16 producer processes, alone and with as many consumer processes, with
// persistent and with non-persistent messages, each put under syncpoint and committed, on one
// queue; the same on the RabbitMQ backend (the broker that MQI_TEST_AMQP_URL names; without it
// those rows are left out), and raw SQLite insert+commit from as many processes with
// synchronous=FULL and NORMAL. Each run lasts MQI_SCALE_SECONDS (default 2) and reports commits
// per second of the producers, messages per second through the consumers, the p50, p99, p99.9
// and maximum of a producer's put+commit, and on the embedded store how many commits one sync of
// its log covered (commits_per_sync: 1 when each commit syncs alone) and how many units of work
// (MQCMITs of the producers and consumers) one of its write transactions held during the run
// (units_per_txn: 1 while each unit of work is a transaction of its own). The ratios of the goals
// are printed at the end; with --benchmark_repetitions every figure is the median of the
// repetitions. The stores live under MQI_BENCH_DIR (default /var/tmp), on a real disk.
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"
#include "bench/support/bench_queue_calls.hpp"
#include "bench/support/bench_raw_sqlite.hpp"
#include "bench/support/bench_store.hpp"
#include "bench/support/figures.hpp"

#include <benchmark/benchmark.h>
#include <mqi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Target { embedded, amqp, raw_full, raw_normal };

// The text becomes part of the benchmark's name, by which main later looks the figures up, so two
// targets must not share one.
const char* target_name(Target t) {
  switch (t) {
    case Target::embedded: return "embedded";
    case Target::amqp: return "amqp";
    case Target::raw_full: return "rawFULL";
    case Target::raw_normal: return "rawNORMAL";
  }
  return "?";
}

// Text that is not a number reads as 0 and so gives the floor of 0.2 seconds, as does a setting of
// 0.05.
double seconds_per_run() {
  const char* s = std::getenv("MQI_SCALE_SECONDS");
  return s ? std::max(0.2, std::atof(s)) : 2.0;
}

// Latencies in buckets growing by 4%: p50 and p99 within 4%, whatever the spread.
constexpr int kBuckets = 480;
constexpr double kGrowth = 1.04;
// Bucket i covers 1.04^i up to 1.04^(i+1) microseconds: 100 us gives ln 100 / ln 1.04 = 117.4, so
// bucket 117. Anything under 1 us goes to bucket 0, which keeps the logarithm from going negative,
// and the last bucket takes all from about 144 seconds up.
int bucket_of(double us) { return us < 1 ? 0 : std::min(kBuckets - 1, static_cast<int>(std::log(us) / std::log(kGrowth))); }

struct Shared {
  std::atomic<int> ready, failed;
  std::atomic<bool> go, stop;
  std::atomic<long> commits, consumed, failures;
  std::atomic<long> latency[kBuckets];
  std::atomic<long> longest_us;

  void record(double us) {
    latency[bucket_of(us)]++;
    long seen = longest_us.load();
    while (static_cast<long>(us) > seen && !longest_us.compare_exchange_weak(seen, static_cast<long>(us))) {
    }
  }

  // Returns the lower edge of the bucket in which the wanted rank falls, so 100 us reads back as
  // 1.04^117, about 98. With 150 samples, q = 0.99 asks for rank ceil(148.5) = 149. With no
  // samples the seen > 0 test never holds and the result is 0.
  double quantile(double q) const {
    long total = 0;
    for (const auto& b : latency) total += b.load();
    long seen = 0;
    for (int i = 0; i < kBuckets; ++i)
      if ((seen += latency[i].load()) >= static_cast<long>(std::ceil(q * static_cast<double>(total))) && seen > 0)
        return std::pow(kGrowth, i);
    return 0;
  }
};

// Queue and raw runs both store sizeof kBody bytes, the closing zero included, so their rows
// compare equal bodies. It has to stay within the 512-byte buffer of the consumers.
const char kBody[] = "a persistent message of the size of a small request, two hundred bytes or so .......";

struct Setup {
  std::unique_ptr<vxlink::bench::ScratchStore> store;  // the embedded store or the raw database's directory
  std::string queue;                                   // the queue of the run
};

// The queue manager (or raw database) of one run, made fresh so that no run meets another's depth.
Setup prepare(Target target, int run) {
  Setup s;
  s.queue = "SCALE.Q" + std::to_string(run);
  if (target == Target::amqp) {
    setenv("MQI_SERVER", std::getenv("MQI_TEST_AMQP_URL"), 1);
    vxlink::bench::define_queues("amqp", "SCALE", {s.queue}, 100000000);
    return s;
  }
  s.store = std::make_unique<vxlink::bench::ScratchStore>("mqi-scale");
  if (target == Target::embedded) {
    vxlink::bench::define_queues("sqlite", "SCALE", {s.queue}, 100000000);
    return s;
  }
  vxlink::bench::RawQueueDb(s.store->dir() + "/raw.db", target == Target::raw_full);  // made, then closed
  return s;
}

// The embedded store's counters of commits and syncs as they stand (-1 where unknown).
vxlink::mqi::QmgrCounters store_counters(vxlink::mqi::Session* session) {
  vxlink::mqi::QmgrAttributes a;
  if (!session || session->inquire_qmgr(a) != MQRC_NONE) return {};
  return a.counters;
}

void tear_down(Target target, const Setup& s) {
  if (target != Target::amqp) return;  // the store goes with its directory
  std::unique_ptr<vxlink::mqi::Session> session;
  if (vxlink::mqi::backend_by_name("amqp")->connect("SCALE", session) == MQRC_NONE) {
    session->remove(s.queue, true);
    session->disconnect();
  }
}

void wait_for_go(Shared& shared) {
  // Connecting and opening are done by now, so their cost stays out of the measured time.
  shared.ready++;
  while (!shared.go.load()) usleep(100);
}

// One producer or consumer process of a queue-manager run.
int queue_side(Shared& shared, const std::string& queue, bool producer, bool persistent) {
  using namespace vxlink::bench;
  const QueueConnection c("SCALE");
  const MQHCONN h = c.handle();
  const MQHOBJ o = c.reason() != MQRC_NONE ? MQHO_UNUSABLE_HOBJ
                                            : open_queue(h, queue, producer ? MQOO_OUTPUT : MQOO_INPUT_SHARED);
  if (o == MQHO_UNUSABLE_HOBJ) shared.failed++;
  wait_for_go(shared);
  if (o == MQHO_UNUSABLE_HOBJ) return 1;
  char buf[512];
  while (!shared.stop.load()) {
    if (producer) {
      auto start = Clock::now();
      const bool ok = put_message(h, o, kBody, persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT,
                                  MQPMO_SYNCPOINT) == MQRC_NONE &&
                      commit(h) == MQRC_NONE;
      double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      if (!ok) {
        shared.failures++;
        continue;
      }
      shared.commits++;
      shared.record(us);
    } else {
      const MQLONG rc = get_message(h, o, buf, MQGMO_SYNCPOINT | MQGMO_WAIT, 100);
      if (rc == MQRC_NO_MSG_AVAILABLE) continue;
      if (rc != MQRC_NONE || commit(h) != MQRC_NONE) shared.failures++;
      else shared.consumed++;
    }
  }
  return 0;
}

// One process of a raw SQLite run: insert+commit as fast as it can.
int raw_side(Shared& shared, const std::string& dir, bool full) {
  vxlink::bench::RawQueueDb db(dir + "/raw.db", full);
  wait_for_go(shared);
  while (!shared.stop.load()) {
    auto start = Clock::now();
    const int rc = db.insert(kBody, sizeof kBody);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (rc != SQLITE_DONE) {
      shared.failures++;
      continue;
    }
    shared.commits++;
    shared.record(us);
  }
  return 0;
}

// Raised in the parent before each fork, so parent and children agree on the queue name and
// repetitions get new ones.
int g_run = 0;

void BM_Scale(benchmark::State& state, Target target, int producers, int consumers, bool persistent) {
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  for (auto _ : state) {
    new (shared) Shared{};
    Setup setup = prepare(target, ++g_run);
    std::vector<pid_t> children;
    for (int i = 0; i < producers + consumers; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        bool raw = target == Target::raw_full || target == Target::raw_normal;
        _exit(raw ? raw_side(*shared, setup.store->dir(), target == Target::raw_full)
                  : queue_side(*shared, setup.queue, i < producers, persistent));
      }
      children.push_back(pid);
    }
    // The embedded store's counters around the run, over a connection made after the forks.
    std::unique_ptr<vxlink::mqi::Session> counting;
    if (target == Target::embedded) vxlink::mqi::backend_by_name("sqlite")->connect("SCALE", counting);
    while (shared->ready.load() < producers + consumers) usleep(1000);
    const vxlink::mqi::QmgrCounters before = store_counters(counting.get());
    auto start = Clock::now();
    shared->go = true;
    usleep(static_cast<useconds_t>(seconds_per_run() * 1e6));
    long commits = shared->commits.load(), consumed = shared->consumed.load();
    const vxlink::mqi::QmgrCounters after = store_counters(counting.get());
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    shared->stop = true;
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    if (counting) {
      if (after.syncs > before.syncs && before.syncs >= 0)
        state.counters["commits_per_sync"] = static_cast<double>(after.commits - before.commits) /
                                             static_cast<double>(after.syncs - before.syncs);
      if (after.commits > before.commits && before.commits >= 0)
        state.counters["units_per_txn"] =
            static_cast<double>(commits + consumed) / static_cast<double>(after.commits - before.commits);
      counting->disconnect();
    }
    tear_down(target, setup);
    if (shared->failed.load() > 0) {
      state.SkipWithError("a process could not connect");
      break;
    }
    state.SetIterationTime(elapsed);
    state.counters["commits_per_s"] = static_cast<double>(commits) / elapsed;
    state.counters["through_per_s"] = static_cast<double>(consumed) / elapsed;
    state.counters["p50_us"] = shared->quantile(0.50);
    state.counters["p99_us"] = shared->quantile(0.99);
    state.counters["p999_us"] = shared->quantile(0.999);
    state.counters["max_us"] = static_cast<double>(shared->longest_us.load());
    state.counters["failures"] = static_cast<double>(shared->failures.load());
  }
  munmap(shared, sizeof(Shared));
}

// Serves both to register a run and to find its figures, so the two cannot drift apart. An example
// is BM_Scale/embedded/P16/C16/persistent.
std::string run_name(Target t, int producers, int consumers, bool persistent) {
  return std::string("BM_Scale/") + target_name(t) + "/P" + std::to_string(producers) + "/C" +
         std::to_string(consumers) + (persistent ? "/persistent" : "/plain");
}

constexpr int kProducers[] = {1, 2, 4, 8, 16};

void register_runs() {
  std::vector<Target> queues{Target::embedded};
  if (std::getenv("MQI_TEST_AMQP_URL")) queues.push_back(Target::amqp);
  // Each queue target gets 2 x 5 x 2 = 20 runs. One iteration is enough, since its length is fixed
  // by seconds_per_run and the manual time is what it measured.
  for (Target t : queues)
    for (bool persistent : {true, false})
      for (int p : kProducers)
        for (int c : {0, p})
          benchmark::RegisterBenchmark(run_name(t, p, c, persistent).c_str(), BM_Scale, t, p, c, persistent)
              ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  // Raw runs have no consumers and are all registered as persistent, rawNORMAL too, so a lookup
  // must pass 0 and true to find them.
  for (Target t : {Target::raw_full, Target::raw_normal})
    for (int p : kProducers)
      benchmark::RegisterBenchmark(run_name(t, p, 0, true).c_str(), BM_Scale, t, p, 0, true)
          ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_runs();
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  benchmark::Shutdown();

  // The figure of a run: producer commits/s alone, messages/s through the consumers with them.
  auto rate = [&](Target t, int p, int c, bool persistent) {
    return figures.counter(run_name(t, p, c, persistent), c ? "through_per_s" : "commits_per_s");
  };
  auto at = [&](Target t, int p, int c, bool persistent, const char* key) {
    return figures.counter(run_name(t, p, c, persistent), key).value_or(0);
  };
  std::printf("\nscaling (same run; producers commit/s alone, messages/s through consumers with them):\n");
  std::printf("%-10s %-10s %4s %4s %12s %12s %8s %8s %8s %8s %9s\n", "target", "messages", "P", "C", "commits/s",
              "through/s", "p50 us", "p99 us", "p99.9 us", "max us", "units/txn");
  for (Target t : {Target::embedded, Target::amqp, Target::raw_full, Target::raw_normal})
    for (bool persistent : {true, false})
      for (int p : kProducers)
        for (int c : {0, p}) {
          if (!figures.counter(run_name(t, p, c, persistent), "commits_per_s")) continue;
          char units[16] = "-";  // counted by the embedded store only
          if (auto u = figures.counter(run_name(t, p, c, persistent), "units_per_txn"))
            std::snprintf(units, sizeof units, "%.2f", *u);
          std::printf("%-10s %-10s %4d %4d %12.0f %12.0f %8.0f %8.0f %8.0f %8.0f %9s\n", target_name(t),
                      persistent ? "persistent" : "plain", p, c, at(t, p, c, persistent, "commits_per_s"),
                      at(t, p, c, persistent, "through_per_s"), at(t, p, c, persistent, "p50_us"),
                      at(t, p, c, persistent, "p99_us"), at(t, p, c, persistent, "p999_us"),
                      at(t, p, c, persistent, "max_us"), units);
        }
  using vxlink::bench::print_figure;
  using vxlink::bench::print_ratio;
  const Target e = Target::embedded, a = Target::amqp;
  std::printf("\nmqi scaling ratios (persistent, same run):\n");
  print_ratio("16 producers / 1 producer", rate(e, 16, 0, true), rate(e, 1, 0, true), ">= 1.5");
  print_ratio("16 producers / RabbitMQ backend 16 producers", rate(e, 16, 0, true), rate(a, 16, 0, true), ">= 2");
  print_ratio("16P+16C through / RabbitMQ backend 16P+16C", rate(e, 16, 16, true), rate(a, 16, 16, true), ">= 2");
  print_ratio("1P+1C through / 1 producer alone", rate(e, 1, 1, true), rate(e, 1, 0, true), ">= 0.7");
  print_ratio("1 producer / raw SQLite FULL insert+commit", rate(e, 1, 0, true), rate(Target::raw_full, 1, 0, true), ">= 0.85");
  print_ratio("16 producers / raw SQLite FULL, 16 processes", rate(e, 16, 0, true), rate(Target::raw_full, 16, 0, true), "reported");
  print_ratio("16 producers / raw SQLite NORMAL, 16 processes", rate(e, 16, 0, true), rate(Target::raw_normal, 16, 0, true), "reported");

  // The goals of the next step, each beside its baseline of this run where it has one.
  const Target full = Target::raw_full, normal = Target::raw_normal;
  std::printf("\nmqi scaling goals (same run):\n");
  print_figure("16 producers, persistent messages/s", rate(e, 16, 0, true), ">= 50000");
  print_ratio("16 producers / raw SQLite NORMAL, 16 processes", rate(e, 16, 0, true), rate(normal, 16, 0, true), ">= 0.65");
  print_figure("16 producers, p99.9 commit latency (us)", figures.counter(run_name(e, 16, 0, true), "p999_us"), "<= 2000");
  print_figure("16 producers + 16 consumers, messages/s through", rate(e, 16, 16, true), ">= 40000");
  print_ratio("1P+1C through / 1 producer alone", rate(e, 1, 1, true), rate(e, 1, 0, true), ">= 0.9");
  print_ratio("1 producer / raw SQLite FULL, 1 process", rate(e, 1, 0, true), rate(full, 1, 0, true), ">= 0.9");
  print_ratio("non-persistent 16P+16C through / 8P+8C", rate(e, 16, 16, false), rate(e, 8, 8, false), ">= 1");
  print_figure("16 producers, units of work per store transaction", figures.counter(run_name(e, 16, 0, true), "units_per_txn"), "reported");
  return 0;
}
