// Benchmarks of the embedded queue manager against baselines measured in the same run:
//   persistent put+commit        vs raw SQLite insert+commit (synchronous=FULL) and fdatasync
//   put, then get+commit in another process  vs the same pair in raw SQLite (synchronous=NORMAL)
//   four producers, four consumers           share of commits per producer, beside one alone
//   wakeup of a waiting get by another process's commit   vs a pipe between two processes
//   depth: N messages of 1 KiB on one queue (--depth=N, default 100000; 1000000 for the full run)
// The store lives under MQI_BENCH_DIR (default /var/tmp), on a real disk. The ratios are printed
// at the end; no figure is asserted.
#include "bench/support/bench_queue_calls.hpp"
#include "bench/support/bench_raw_sqlite.hpp"
#include "bench/support/bench_store.hpp"
#include "bench/support/figures.hpp"

#include <benchmark/benchmark.h>
#include <mqi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
// Set by main before the benchmarks run and read by BM_Depth.
long g_depth = 100000;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The steady clock counts from one origin for the whole machine on Linux, so a stamp taken in one
// process can be subtracted from one taken in another. Both latency benchmarks rely on this.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// A fresh store directory with queue manager BENCH and queues Q1, Q2 (deep enough for the runs).
struct Store {
  vxlink::bench::ScratchStore scratch{"mqi-bench"};
  // Refers into scratch, so it must stay declared after it.
  const std::string& dir = scratch.dir();
  Store() { vxlink::bench::define_queues("sqlite", "BENCH", {"Q1", "Q2"}); }
};

// A connection to BENCH with Q1 and Q2 open for input and output.
struct Conn {
  // Members are initialized in declaration order: the connection, its handle, then the queues
  // opened through that handle. Moving h below the queue handles would open them with an unset
  // handle.
  vxlink::bench::QueueConnection connection{"BENCH"};
  MQHCONN h = connection.handle();
  MQHOBJ in = open("Q1", MQOO_INPUT_SHARED), out = open("Q1", MQOO_OUTPUT);
  MQHOBJ in2 = open("Q2", MQOO_INPUT_SHARED), out2 = open("Q2", MQOO_OUTPUT);

  MQHOBJ open(const char* name, MQLONG options) { return vxlink::bench::open_queue(h, name, options); }
  // With sync set, the message stays invisible to other connections until commit(); without it,
  // the message is available as soon as the put returns. Returns the reason code, 0 on success.
  MQLONG put(MQHOBJ o, const void* data, MQLONG n, bool persistent, bool sync) {
    return vxlink::bench::put_message(h, o, {static_cast<const char*>(data), static_cast<std::size_t>(n)},
                                      persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT,
                                      sync ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT);
  }
  MQLONG get(MQHOBJ o, void* buf, MQLONG n, MQLONG options, MQLONG wait = 0) {
    return vxlink::bench::get_message(h, o, {static_cast<char*>(buf), static_cast<std::size_t>(n)}, options, wait);
  }
  MQLONG commit() { return vxlink::bench::commit(h); }
};

// Callers send sizeof kBody, which counts the terminating null: 51 characters make 52 bytes.
const char kBody[] = "a persistent message of the size of a small request";

void BM_RawInsertCommit(benchmark::State& state) {
  Store store;
  // true selects the synchronous=FULL baseline, the counterpart of a persistent commit; the pair
  // benchmark below passes false for NORMAL.
  vxlink::bench::RawQueueDb raw(store.dir + "/raw.db", true);
  for (auto _ : state) raw.insert(kBody, sizeof kBody);
  state.SetItemsProcessed(state.iterations());
}

void BM_Fdatasync(benchmark::State& state) {
  Store store;
  // The file sits in the same scratch directory as the store, so both figures come from the same
  // disk.
  vxlink::bench::time_fdatasync(state, store.dir + "/sync.dat");
}

void BM_PersistentPutCommit(benchmark::State& state) {
  Store store;
  Conn c;
  for (auto _ : state) {
    // A failed put short-circuits the commit. Each iteration commits a single message, so the item
    // rate is a commit rate that can be set against the fdatasync rate.
    if (c.put(c.out, kBody, sizeof kBody, true, true) || c.commit()) state.SkipWithError("put");
  }
  state.SetItemsProcessed(state.iterations());
}

// The consumer runs in a forked process that starts its own connection; the producer here puts n
// messages and the time runs until the consumer has taken the last one.
template <typename Produce, typename Consume>
double pipeline(long n, Produce produce, Consume consume) {
  int done[2];
  if (pipe(done) != 0) return 0;
  // Started before the fork, so the time includes starting the child and opening the connections
  // on both sides.
  auto start = clock_type::now();
  pid_t child = fork();
  if (child == 0) {
    consume(n);
    char c = 1;
    (void)!write(done[1], &c, 1);
    // _exit keeps the child from returning into the benchmark, where it would destroy its copies
    // of the parent's objects, the scratch store among them.
    _exit(0);
  }
  produce(n);
  char c;
  (void)!read(done[0], &c, 1);
  // Read as soon as the byte arrives, so the child's exit and the wait for it are not counted.
  double elapsed = seconds_since(start);
  waitpid(child, nullptr, 0);
  ::close(done[0]);
  ::close(done[1]);
  return elapsed;
}

void BM_RawPutGetPair(benchmark::State& state) {
  Store store;
  // The database is opened once and closed again before any fork, and each side then opens its own
  // connection: an SQLite connection must not be carried across a fork.
  std::string path = store.dir + "/raw.db";
  { vxlink::bench::RawQueueDb init(path, false); }
  long n = state.range(0);
  for (auto _ : state) {
    double t = pipeline(
        n, [&](long k) { vxlink::bench::RawQueueDb raw(path, false); for (long i = 0; i < k; ++i) raw.insert(kBody, sizeof kBody); },
        [&](long k) { vxlink::bench::RawQueueDb raw(path, false); for (long got = 0; got < k;) got += raw.take(); });
    state.SetIterationTime(t);
  }
  // Each iteration moves n messages, so three iterations of 5000 count as 15000 items.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PutThenGetCommitByAnotherProcess(benchmark::State& state) {
  Store store;
  long n = state.range(0);
  for (auto _ : state) {
    double t = pipeline(
        n, [&](long k) { Conn c; for (long i = 0; i < k; ++i) c.put(c.out, kBody, sizeof kBody, false, false); },
        [&](long k) {
          // Connected inside the child, so that no queue-manager handle is shared between the two
          // processes.
          Conn c;
          char buf[256];
          // Only a get that is also committed counts; a wait that ends without a message just goes
          // round again.
          for (long got = 0; got < k;)
            if (c.get(c.in, buf, sizeof buf, MQGMO_SYNCPOINT | MQGMO_WAIT, 1000) == 0 && c.commit() == 0) ++got;
        });
    state.SetIterationTime(t);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Four producers and four consumers for a fixed time; each producer counts its commits in a
// shared page. Reports the smallest share and the failures.
void BM_FourProducersFourConsumers(benchmark::State& state) {
  Store store;
  int producers = static_cast<int>(state.range(0));
  struct Shared {
    // One slot per producer, indexed by its number, so the benchmark's argument must not exceed 8.
    std::atomic<long> commits[8];
    std::atomic<long> failures;
    std::atomic<bool> stop;
  };
  // An anonymous shared mapping stays common to parent and children after fork; ordinary memory
  // would give each child a private copy and the counts would be lost.
  auto* shared = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  // Zeroes the counters and the stop flag before any child can see them.
  new (shared) Shared{};
  for (auto _ : state) {
    std::vector<pid_t> children;
    // Children numbered below producers put, and the four after them get: argument 1 makes five
    // processes, argument 4 makes eight.
    for (int p = 0; p < producers + 4; ++p) {
      pid_t pid = fork();
      if (pid == 0) {
        Conn c;
        char buf[256];
        while (!shared->stop.load()) {
          if (p < producers) {
            if (c.put(c.out, kBody, sizeof kBody, true, true) == 0 && c.commit() == 0) shared->commits[p]++;
            else shared->failures++;
          } else {
            // The short wait lets a consumer on an empty queue notice the stop flag soon.
            MQLONG rc = c.get(c.in, buf, sizeof buf, MQGMO_SYNCPOINT | MQGMO_WAIT, 100);
            // After a successful get, only a failed commit is a failure; after an unsuccessful
            // one, anything but an empty queue is. An idle consumer therefore adds nothing to the
            // count.
            if (rc == 0 ? c.commit() != 0 : rc != MQRC_NO_MSG_AVAILABLE) shared->failures++;
          }
        }
        _exit(0);
      }
      children.push_back(pid);
    }
    auto start = clock_type::now();
    usleep(3000000);
    shared->stop = true;
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    state.SetIterationTime(seconds_since(start));
  }
  // -1 marks that no producer has been looked at yet, so that a true count of 0 can still be the
  // least.
  long total = 0, least = -1;
  for (int p = 0; p < producers; ++p) {
    total += shared->commits[p];
    least = least < 0 ? shared->commits[p].load() : std::min(least, shared->commits[p].load());
  }
  // Divides by the three seconds slept above, so the two numbers must change together.
  state.counters["commits_per_s"] = static_cast<double>(total) / 3.0;
  // Commits of 100, 80, 120 and 100 give 80 / 400 = 0.2, where an even split among four gives
  // 0.25. No commits at all gives 0 instead of a division by zero.
  state.counters["least_share"] = total ? static_cast<double>(least) / static_cast<double>(total) : 0;
  state.counters["failures"] = static_cast<double>(shared->failures.load());
  munmap(shared, sizeof(Shared));
}

// Wakeup: the time from the return of the sender's MQCMIT to the return of the receiver's MQGET,
// which was blocked waiting in another process.
void BM_WakeupLatency(benchmark::State& state) {
  Store store;
  const int rounds = 300;
  std::vector<double> latencies;
  for (auto _ : state) {
    // results carries each latency back to the sender, and ready tells the sender that the
    // receiver is about to wait.
    int results[2];
    if (pipe(results) != 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    // The time MQCMIT returned, written to a shared page: the receiver measures from there.
    auto* committed = static_cast<std::atomic<std::int64_t>*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    pid_t child = fork();
    if (child == 0) {
      Conn c;
      for (int i = 0; i < rounds; ++i) {
        char go = 1;
        (void)!write(ready[1], &go, 1);
        char buf[64];
        c.get(c.in, buf, sizeof buf, MQGMO_NO_SYNCPOINT | MQGMO_WAIT, 5000);
        // Taken before anything else, so the spin for the sender's stamp below does not add to the
        // latency.
        std::int64_t got = now_ns();
        std::int64_t stamp;
        while ((stamp = committed->load()) == 0) {
        }
        // Cleared before the result is sent. The sender starts its next round only after reading
        // that result, so neither an old stamp can be read again nor a new one wiped out.
        committed->store(0);
        // Nanoseconds to microseconds: a difference of 150,000 gives 150. The value is negative
        // when the get returns before the sender's commit does.
        double us = static_cast<double>(got - stamp) / 1000.0;
        (void)!write(results[1], &us, sizeof us);
      }
      _exit(0);
    }
    // Opened after the fork, so the child does not inherit this connection.
    Conn c;
    for (int i = 0; i < rounds; ++i) {
      char go;
      (void)!read(ready[0], &go, 1);
      usleep(200);  // let the receiver block in its wait
      c.put(c.out, "ping", 4, false, true);
      c.commit();
      // Stored after the commit has returned; 0 means not yet stamped, which is what the receiver
      // spins on.
      committed->store(now_ns());
      double us;
      (void)!read(results[0], &us, sizeof us);
      latencies.push_back(us);
    }
    waitpid(child, nullptr, 0);
    munmap(committed, 4096);
    for (int fd : {results[0], results[1], ready[0], ready[1]}) ::close(fd);
    // A placeholder, since manual timing needs a value; the real figures are the counters below.
    state.SetIterationTime(1);
  }
  std::sort(latencies.begin(), latencies.end());
  // With 300 samples the median is the element at index 150 and the 99th percentile the one at
  // index 297.
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}

void BM_PipeLatency(benchmark::State& state) {
  const int rounds = 300;
  std::vector<double> latencies;
  for (auto _ : state) {
    int data[2], results[2], ready[2];
    if (pipe(data) || pipe(results) || pipe(ready)) return;
    pid_t child = fork();
    if (child == 0) {
      for (int i = 0; i < rounds; ++i) {
        // The same handshake as in the wakeup benchmark, so the two medians differ by the
        // mechanism and not by the procedure.
        char go = 1;
        (void)!write(ready[1], &go, 1);
        std::int64_t stamp;
        (void)!read(data[0], &stamp, sizeof stamp);
        double us = static_cast<double>(now_ns() - stamp) / 1000.0;
        (void)!write(results[1], &us, sizeof us);
      }
      _exit(0);
    }
    for (int i = 0; i < rounds; ++i) {
      char go;
      (void)!read(ready[0], &go, 1);
      usleep(200);
      // Taken before the write and sent as the data itself, so this latency includes the write
      // call, whereas the wakeup time starts after the commit.
      std::int64_t stamp = now_ns();
      (void)!write(data[1], &stamp, sizeof stamp);
      double us;
      (void)!read(results[0], &us, sizeof us);
      latencies.push_back(us);
    }
    waitpid(child, nullptr, 0);
    for (int fd : {data[0], data[1], results[0], results[1], ready[0], ready[1]}) ::close(fd);
    state.SetIterationTime(1);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
}

// N messages of 1 KiB on one queue: the cost of the last 10,000 puts and gets against the first.
void BM_Depth(benchmark::State& state) {
  Store store;
  // main keeps the depth at 20,000 or more, which makes the window 10,000 messages; half the depth
  // is the limit at which the first and last windows still do not overlap.
  const long n = g_depth, window = std::min(10000L, g_depth / 2);
  std::vector<char> body(1024, 'd');
  char buf[2048];
  double put_first = 0, put_last = 0, get_first = 0, get_last = 0;
  long rss_after_puts = 0;
  for (auto _ : state) {
    Conn c;
    auto t = clock_type::now();
    for (long i = 0; i < n; ++i) {
      // This check must come before the restart below: at a depth of 20,000 both fall on i =
      // 10,000, and the first window has to be read before the clock is reset.
      if (i == window) put_first = seconds_since(t);
      if (i == n - window) t = clock_type::now();
      c.put(c.out, body.data(), 1024, false, false);
    }
    put_last = seconds_since(t);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux this is the peak resident size in KiB since the process began, so benchmarks run
    // earlier in the same process count towards it.
    rss_after_puts = ru.ru_maxrss;
    // The gets are timed with the same two windows, from the full queue down to the empty one.
    t = clock_type::now();
    for (long i = 0; i < n; ++i) {
      if (i == window) get_first = seconds_since(t);
      if (i == n - window) t = clock_type::now();
      c.get(c.in, buf, sizeof buf, MQGMO_NO_SYNCPOINT);
    }
    get_last = seconds_since(t);
    state.SetIterationTime(1);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["messages"] = static_cast<double>(n);
  // Both windows hold the same number of messages, so the times compare directly: 0.25 s after
  // 0.20 s gives 1.25, and a cost independent of depth gives about 1.
  state.counters["put_last_over_first"] = put_last / put_first;
  state.counters["get_last_over_first"] = get_last / get_first;
  state.counters["max_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["rss_after_puts_MiB"] = static_cast<double>(rss_after_puts) / 1024.0;
}

// Commits and syncs spend their time waiting for the disk, so rates are taken from wall time and
// not from CPU time.
BENCHMARK(BM_Fdatasync)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawInsertCommit)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PersistentPutCommit)->MinTime(1.0)->UseRealTime();
// The argument becomes part of the benchmark's name, and main looks the figure up with "/5000";
// change both together.
BENCHMARK(BM_RawPutGetPair)->Arg(5000)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PutThenGetCommitByAnotherProcess)->Arg(5000)->UseManualTime()->Iterations(3);
// A single iteration, because the stop flag is not cleared between iterations.
BENCHMARK(BM_FourProducersFourConsumers)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PipeLatency)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WakeupLatency)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Depth)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Global so that figure() can read it after the run.
vxlink::bench::FigureReporter g_figures;

double figure(const std::string& key) {
  // "BM_Name/ARG counter": the median of the repetitions when repeated.
  const std::size_t blank = key.find(' ');
  // "BM_RawPutGetPair/5000 items/s" splits at the blank into the benchmark's name and "items/s",
  // which the next line turns into the library's own counter name.
  std::string counter = key.substr(blank + 1);
  if (counter == "items/s") counter = "items_per_second";
  // A benchmark that did not run, for instance because of a filter, yields 0.
  return g_figures.counter(key.substr(0, blank), counter).value_or(0);
}

void print_ratio(const char* what, double value, const char* target) {
  std::printf("%-58s %8.3f   (%s)\n", what, value, target);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The option is kept out of the arguments passed to the library. Text that is not a number
    // reads as 0 and is raised to the minimum of 20,000, as is any smaller depth.
    if (std::strncmp(argv[i], "--depth=", 8) == 0) g_depth = std::max(20000L, std::atol(argv[i] + 8));
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&g_figures);
  benchmark::Shutdown();

  double put = figure("BM_PersistentPutCommit items/s");
  double pair = figure("BM_PutThenGetCommitByAnotherProcess/5000 items/s");
  double raw_pair = figure("BM_RawPutGetPair/5000 items/s");
  // The trailing blank is the separator figure() splits on, so a counter name can simply be
  // appended.
  std::string four = "BM_FourProducersFourConsumers/4 ";
  std::string one = "BM_FourProducersFourConsumers/1 ";
  std::printf("\nmqi ratios (same run):\n");
  // Rates are divided here, so higher is better: 900 commits against 1000 inserts per second
  // prints 0.900.
  print_ratio("persistent put+commit / raw insert+commit (FULL)", put / figure("BM_RawInsertCommit items/s"), ">= 0.8");
  print_ratio("persistent put+commit / fdatasync rate", put / figure("BM_Fdatasync items/s"), ">= 0.4");
  print_ratio("put, get+commit by another process / raw pair", pair / raw_pair, ">= 0.8");
  print_ratio("4 producers: least share of commits", figure(four + "least_share"), ">= 0.15");
  print_ratio("4 producers: failures", figure(four + "failures"), "0");
  print_ratio("4 producers commits/s / 1 producer alone", figure(four + "commits_per_s") / figure(one + "commits_per_s"), "reported");
  // A plain value in microseconds, printed through the same helper as the ratios.
  print_ratio("wakeup median (us)", figure("BM_WakeupLatency median_us"), "< 1000");
  print_ratio("wakeup median / pipe median", figure("BM_WakeupLatency median_us") /
                  figure("BM_PipeLatency median_us"), "reported");
  std::string depth = "BM_Depth ";
  print_ratio("depth: last 10,000 puts / first 10,000", figure(depth + "put_last_over_first"), "flat, ~1");
  print_ratio("depth: last 10,000 gets / first 10,000", figure(depth + "get_last_over_first"), "flat, ~1");
  print_ratio("depth: max resident MiB", figure(depth + "max_rss_MiB"), "bounded");
  return 0;
}
