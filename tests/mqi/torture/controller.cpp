// The torture run of the embedded queue manager: producers and consumers (torture_worker) in
// processes of their own against one queue of a queue manager in a temporary store, killed,
// stalled and broken on a schedule (faults.hpp) for a given time; then every worker is ended, one
// drain empties the queue, and the analyser reads every log (analyser.hpp). Exit 1 when it found
// a fault, 2 when the run could not be made.
//   mqi_torture [--seconds S] [--producers N] [--consumers M] [--seed X] [--stall-limit-ms N]
//               [--syncer-bound-ms N] [--keep] [--worker PATH]
//   mqi_torture --analyse DIR [--stall-limit-ms N] [--syncer-bound-ms N]
// S defaults to MQI_TORTURE_SECONDS (at least 10), else 60. The run's files are deleted after a
// run that passed unless --keep is given.
#include "tests/mqi/torture/analyser.hpp"
#include "tests/mqi/torture/events.hpp"
#include "tests/mqi/torture/faults.hpp"
#include "tests/mqi/torture/run_reader.hpp"
#include "tests/mqi/torture/workers.hpp"

#include "mqi/core/registry.hpp"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using torture::kMs;
using torture::Nanos;

constexpr const char* kQmgr = "TORTURE";
constexpr const char* kQueue = "TQ";
constexpr Nanos kSecond = 1000 * kMs;

struct Options {
  double seconds = 60;
  int producers = 4;
  int consumers = 4;
  std::uint64_t seed = 0;
  torture::Limits limits;
  bool keep = false;
  std::string worker = TORTURE_WORKER_PATH;
  std::string analyse_dir;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "mqi_torture: " << why << "\n"
            << "usage: mqi_torture [--seconds S] [--producers N] [--consumers M] [--seed X] [--stall-limit-ms N]\n"
            << "                   [--syncer-bound-ms N] [--keep] [--worker PATH]\n"
            << "       mqi_torture --analyse DIR [--stall-limit-ms N] [--syncer-bound-ms N]\n";
  std::exit(2);
}

long number(const char* text, const std::string& option) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < 0) usage(option + " takes a number, not " + text);
  return n;
}

Options parse(int argc, char** argv) {
  Options o;
  if (const char* env = std::getenv("MQI_TORTURE_SECONDS"); env && *env)
    o.seconds = std::max<long>(10, number(env, "MQI_TORTURE_SECONDS"));
  o.seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--seconds") o.seconds = static_cast<double>(std::max<long>(1, number(value(), a)));
    else if (a == "--producers") o.producers = static_cast<int>(std::max<long>(1, number(value(), a)));
    else if (a == "--consumers") o.consumers = static_cast<int>(std::max<long>(1, number(value(), a)));
    else if (a == "--seed") o.seed = static_cast<std::uint64_t>(number(value(), a));
    else if (a == "--stall-limit-ms") o.limits.stall_limit = number(value(), a) * kMs;
    else if (a == "--syncer-bound-ms") o.limits.syncer_bound = number(value(), a) * kMs;
    else if (a == "--keep") o.keep = true;
    else if (a == "--worker") o.worker = value();
    else if (a == "--analyse") o.analyse_dir = value();
    else usage("unknown option " + a);
  }
  // A commit waiting out a whole stall of the syncer must show over the bound.
  if (o.limits.syncer_bound && (*o.limits.syncer_bound <= 0 || *o.limits.syncer_bound >= torture::kShortestStall))
    usage("--syncer-bound-ms must be above 0 and below " + std::to_string(torture::kShortestStall / kMs) +
          " (the shortest SIGSTOP of the syncer), or it cannot tell a bounded wait from the whole stall");
  return o;
}

int report_on(const std::string& dir, const torture::Limits& limits) {
  const torture::Run run = torture::read_run(dir);
  const torture::Report report = torture::analyse(run, limits);
  torture::print_report(report, std::cout);
  return report.failed() ? 1 : 0;
}

// The queue manager and its one queue, as the store's fault tests make them.
void make_queue_manager(vxlink::mqi::Backend& backend) {
  if (MQLONG rc = backend.create_qmgr(kQmgr)) throw std::runtime_error("create_qmgr: " + std::to_string(rc));
  std::unique_ptr<vxlink::mqi::Session> s;
  if (MQLONG rc = backend.connect(kQmgr, s)) throw std::runtime_error("connect: " + std::to_string(rc));
  vxlink::mqi::QueueDef q;
  q.name = kQueue;
  q.max_depth = 999999999;
  if (MQLONG rc = s->define(q, false, false)) throw std::runtime_error("define: " + std::to_string(rc));
  s->disconnect();
}

std::int64_t depth(vxlink::mqi::Backend& backend) {
  std::unique_ptr<vxlink::mqi::Session> s;
  std::vector<vxlink::mqi::QueueStatus> status;
  if (backend.connect(kQmgr, s) != MQRC_NONE || s->inquire(kQueue, MQQT_LOCAL, status) != MQRC_NONE || status.empty())
    return -1;
  s->disconnect();
  return status.front().current_depth;
}

void sleep_until(Nanos t) {
  const timespec ts{static_cast<time_t>(t / kSecond), static_cast<long>(t % kSecond)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

int run(const Options& o) {
  char tmpl[] = "/tmp/mqi-torture-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  const std::string dir = tmpl;
  std::filesystem::create_directory(dir + "/" + torture::kLogDir);
  setenv("MQI_STORE_DIR", (dir + "/store").c_str(), 1);
  unsetenv("MQI_QUIET");  // each worker's lines go to a file of its own beside its log
  unsetenv("MQI_SERVER");
  std::cout << "torture: " << o.seconds << " s, " << o.producers << " producers, " << o.consumers
            << " consumers, seed " << o.seed << ", files in " << dir << std::endl;

  vxlink::mqi::Backend* backend = vxlink::mqi::backend_by_name("sqlite");
  if (!backend) throw std::runtime_error("no sqlite backend");
  make_queue_manager(*backend);
  const torture::AppendLog events(dir + "/" + torture::kControllerLog);
  {
    std::mt19937_64 seeds(o.seed);
    torture::WorkerPool pool({o.worker, dir, kQmgr, kQueue}, events, seeds());
    pool.start(torture::Role::producer, o.producers);
    pool.start(torture::Role::consumer, o.consumers);
    const Nanos start = torture::now_ns();
    const auto length = static_cast<Nanos>(o.seconds * 1e9);
    torture::FaultInjector faults(*backend, kQmgr, pool, events, start, length, seeds());
    for (Nanos now = start; now < start + length; now = torture::now_ns()) {
      pool.reap();
      faults.step(now);
      sleep_until(std::min({faults.next_due(), now + kMs, start + length}));
    }
    faults.finish();
    pool.finish(10 * kSecond);
    pool.drain(120 * kSecond);
    const Nanos now = torture::now_ns();
    events.write(torture::format_event({.kind = torture::EventKind::drained, .begin = now, .end = now, .value = depth(*backend)}));
  }
  const int status = report_on(dir, o.limits);
  if (status == 0 && !o.keep) std::filesystem::remove_all(dir);
  else std::cout << "the run's files are kept in " << dir << '\n';
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  try {
    return o.analyse_dir.empty() ? run(o) : report_on(o.analyse_dir, o.limits);
  } catch (const std::exception& e) {
    std::cerr << "mqi_torture: " << e.what() << '\n';
    return 2;
  }
}
