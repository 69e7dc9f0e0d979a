// What the benchmark programs keep of their runs for the ratios they print at the end, the runner
// of the benchmarks that need two processes, and the disk's sync rate they compare with.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vxlink::bench {

// Keeps, by benchmark name ("BM_Name" or "BM_Name/ARG"), the real time per iteration, the items
// per second and every other counter of every run, and prints the console output as usual. With
// --benchmark_repetitions the figure kept is the median of the repetitions: the repetitions and
// then their aggregates arrive in one report, the median among them; the mean, standard
// deviation and coefficient of variation rows are never kept.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      times_[name] = run.GetAdjustedRealTime();
      for (const auto& [key, counter] : run.counters) counters_[name + " " + key] = counter.value;
    }
  }
  std::optional<double> time(const std::string& name) const { return find(times_, name); }
  std::optional<double> rate(const std::string& name) const { return counter(name, "items_per_second"); }
  std::optional<double> counter(const std::string& name, const std::string& key) const {
    return find(counters_, name + " " + key);
  }

 private:
  static std::optional<double> find(const std::map<std::string, double>& figures, const std::string& name) {
    const auto it = figures.find(name);
    if (it == figures.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, double> times_, counters_;
};

// Prints one ratio line when both figures exist.
inline void print_ratio(const char* what, std::optional<double> ours, std::optional<double> base, const char* goal) {
  if (!ours || !base || *base <= 0) return;
  std::printf("%-58s %6.2f   (goal %s)\n", what, *ours / *base, goal);
}

// Prints one figure against its goal when it exists.
inline void print_figure(const char* what, std::optional<double> figure, const char* goal) {
  if (figure) std::printf("%-58s %9.2f   (goal %s)\n", what, *figure, goal);
}

// Runs side(true) and side(false) in processes of their own, each returning its exit status.
// Returns the seconds until both ended, or -1 when one failed.
template <typename Side>
double run_two_processes(Side side) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) _exit(side(i == 0));
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

// Times side(true) and side(false) in processes of their own as each iteration (manual time), with
// `items` done per iteration; the run ends with an error when a side fails.
template <typename Side>
void time_two_processes(benchmark::State& state, std::int64_t items, Side side) {
  for (auto _ : state) {
    const double s = run_two_processes(side);
    if (s < 0) return state.SkipWithError("a side failed");
    state.SetIterationTime(s);
  }
  state.SetItemsProcessed(state.iterations() * items);
}

// The disk's rate of one 4 KiB write and fdatasync, on `file` (made if needed): the baseline of
// every durable commit.
inline void time_fdatasync(benchmark::State& state, const std::string& file) {
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  char block[4096] = {};
  for (auto _ : state)
    if (pwrite(fd, block, sizeof block, 0) < 0 || fdatasync(fd) != 0) state.SkipWithError("fdatasync");
  if (fd >= 0) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace vxlink::bench
