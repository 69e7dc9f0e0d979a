// The broker backend beside raw rabbitmq-c doing the same work on the same broker queues, in the
// same run, on one node and on a three-node cluster, with classic and with replicated (quorum)
// queues; persistent 200-byte messages, each process with its own connection:
//   1, 4 and 16 producers committing every put and every 10 puts  (steady rate, connect apart)
//   4 producers and 4 consumers end to end, every message committed
//   one consumer draining 2,000 messages, each get committed
//   round trip: put+commit, then get+commit, p50 and p99
//   16 processes connecting at once: MQCONN and one MQOPEN (raw: connect, login, channel, declare)
// The raw side keeps the same durability: a replicated queue's publishes wait for the broker's
// confirms (its transactions are answered before the quorum holds the message), a classic queue's
// go through transactions; its consumers keep one consumer with the same prefetch and
// acknowledge each message (in the transaction on a classic queue). Raw connections spread over
// the nodes by process id as mqi's do. The cluster is the one MQI_TEST_AMQP_CLUSTER_URL names
// (with MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE) and the single node the one of MQI_TEST_AMQP_URL (with
// MQI_PASSWORD_FILE); whichever is not named is started here with scripts/test-broker.sh. The
// medians of three rounds and their ratios are printed at the end; no figure is asserted.
#include "mqi/backends/amqp/address.hpp"
#include "mqi/backends/amqp/link.hpp"
#include "bench/mqi_amqp/bench_support.hpp"
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>
#include <mqi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Where one configuration runs: its URL and password file, its queue manager and queue.
struct Setup {
  const char* label;  // "one node classic", ...
  std::string url, password_file, qmgr, queue;
  bool replicated = false;
  void use() const {
    setenv("MQI_SERVER", url.c_str(), 1);
    setenv("MQI_PASSWORD_FILE", password_file.c_str(), 1);
  }
  std::string broker_queue() const { return qmgr + "/" + queue; }
};

std::vector<benchsupport::ThrowawayBroker> g_started;  // the brokers this program started
std::vector<Setup> g_setups;
const std::string kBody(200, 'm');

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double micros_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - t).count();
}

void make_queue(const Setup& s) {
  s.use();
  auto& backend = *vxlink::mqi::backend_by_name("amqp");
  backend.create_qmgr(s.qmgr);
  std::unique_ptr<vxlink::mqi::Session> session;
  if (backend.connect(s.qmgr, session) != MQRC_NONE) {
    std::fprintf(stderr, "cannot connect to %s\n", s.label);
    std::exit(1);
  }
  vxlink::mqi::QueueDef def;
  def.name = s.queue;
  def.max_depth = 1000000;
  def.replicated = s.replicated;
  if (session->define(def, true, false) != MQRC_NONE) {
    std::fprintf(stderr, "cannot define the queue of %s\n", s.label);
    std::exit(1);
  }
  session->disconnect();
}

// --- raw rabbitmq-c on the broker queue that mqi uses ----------------------------------------

struct Raw {
  amqp_connection_state_t conn = amqp_new_connection();
  bool confirms;
  std::string queue, tag;
  explicit Raw(const Setup& s) : confirms(s.replicated), queue(s.broker_queue()) {
    s.use();
    std::string error;
    auto a = vxlink::mqi::amqp::configured_address(error);
    const auto& e = a->endpoints[static_cast<std::size_t>(getpid()) % a->endpoints.size()];
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (amqp_socket_open(socket, e.host.c_str(), e.port) != 0 ||
        amqp_login(conn, a->vhost.c_str(), 0, 131072, 30, AMQP_SASL_METHOD_PLAIN, a->user.c_str(), a->password.c_str())
                .reply_type != AMQP_RESPONSE_NORMAL) {
      std::fprintf(stderr, "raw connection failed\n");
      std::exit(1);
    }
    amqp_channel_open(conn, 1);
    if (confirms) amqp_confirm_select(conn, 1);
    else amqp_tx_select(conn, 1);
    amqp_basic_qos(conn, 1, 0, vxlink::mqi::amqp::kPrefetch, 0);
    amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 1, 0, 0, 0, amqp_empty_table);
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) {
      std::fprintf(stderr, "raw channel failed\n");
      std::exit(1);
    }
  }
  ~Raw() {
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
  }
  // `count` persistent publishes, then their commit or their confirms.
  void put_commit(int count) {
    amqp_basic_properties_t p{};
    p._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    p.delivery_mode = 2;
    for (int i = 0; i < count; ++i)
      amqp_basic_publish(conn, 1, amqp_empty_bytes, amqp_cstring_bytes(queue.c_str()), 0, 0, &p,
                         amqp_cstring_bytes(kBody.c_str()));
    if (!confirms) {
      amqp_tx_commit(conn, 1);
      return;
    }
    // Confirms come in order: the one of the last publish covers the batch.
    published_ += static_cast<std::uint64_t>(count);
    for (amqp_frame_t frame; amqp_simple_wait_frame(conn, &frame) == AMQP_STATUS_OK;) {
      if (frame.frame_type != AMQP_FRAME_METHOD) continue;
      if (frame.payload.method.id == AMQP_BASIC_DELIVER_METHOD) {
        // The consumer's delivery that came meanwhile: kept for the next get.
        delivered.push_back(static_cast<amqp_basic_deliver_t*>(frame.payload.method.decoded)->delivery_tag);
        amqp_message_t m;
        amqp_read_message(conn, 1, &m, 0);
        amqp_destroy_message(&m);
      } else if (frame.payload.method.id == AMQP_BASIC_ACK_METHOD &&
                 static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded)->delivery_tag >= published_) {
        break;
      }
    }
    amqp_maybe_release_buffers(conn);
  }
  // One message through a consumer kept for the connection, acknowledged (and committed on a
  // classic queue).
  bool get_commit() {
    if (tag.empty()) {
      auto* ok = amqp_basic_consume(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
      if (!ok) return false;
      tag.assign(static_cast<char*>(ok->consumer_tag.bytes), ok->consumer_tag.len);
    }
    std::uint64_t taken = 0;
    if (!delivered.empty()) {
      taken = delivered.front();
      delivered.erase(delivered.begin());
    } else {
      amqp_envelope_t env;
      timeval timeout{10, 0};
      if (amqp_consume_message(conn, &env, &timeout, 0).reply_type != AMQP_RESPONSE_NORMAL) return false;
      taken = env.delivery_tag;
      amqp_destroy_envelope(&env);
    }
    amqp_basic_ack(conn, 1, taken, 0);
    if (!confirms) amqp_tx_commit(conn, 1);
    amqp_maybe_release_buffers(conn);
    return true;
  }
  void purge() {
    amqp_queue_purge(conn, 1, amqp_cstring_bytes(queue.c_str()));
    amqp_get_rpc_reply(conn);
  }
  std::uint64_t published_ = 0;
  std::vector<std::uint64_t> delivered;  // deliveries read while waiting for confirms
};

// --- mqi ---------------------------------------------------------------------------------------

struct Mqi : benchsupport::MqiQueue {
  explicit Mqi(const Setup& s, bool input = true) : MqiQueue((s.use(), s.qmgr), s.queue, input) {}
  bool put_commit(int count) {
    for (int i = 0; i < count && rc == MQRC_NONE; ++i) put(kBody, MQPMO_SYNCPOINT, MQPER_PERSISTENT);
    if (rc == MQRC_NONE) commit();
    return rc == MQRC_NONE;
  }
  bool get_commit() {
    get(MQGMO_SYNCPOINT | MQGMO_WAIT, 10000);
    if (rc == MQRC_NONE) commit();
    return rc == MQRC_NONE;
  }
};

// --- processes ---------------------------------------------------------------------------------

// What a worker process does once connected: returns false when a call failed.
using Work = std::function<bool(Mqi*, Raw*)>;

struct Outcome {
  double elapsed_us = 0;               // from the start signal to the last worker's end
  std::vector<double> connect_us;      // each worker's connect (and open)
  int failed = 0;
};

// Forks one process per entry of `works`; each connects (timed), reports ready, waits for the
// start signal and works. With `connect_after_start`, the connect itself is what is timed: MQCONN
// and one MQOPEN.
Outcome run_processes(const Setup& s, bool raw, const std::vector<Work>& works, bool connect_after_start = false) {
  int ready[2], go[2], report[2];
  if (pipe(ready) || pipe(go) || pipe(report)) std::exit(1);
  std::vector<pid_t> children;
  for (const Work& work : works) {
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      close(report[0]);
      char c;
      if (connect_after_start && read(go[0], &c, 1) != 1) _exit(1);
      auto t = clock_type::now();
      std::unique_ptr<Mqi> m;
      std::unique_ptr<Raw> r;
      if (raw) r = std::make_unique<Raw>(s);
      else m = std::make_unique<Mqi>(s, !connect_after_start);
      double connect = micros_since(t);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      if (!connect_after_start && read(go[0], &c, 1) != 1) _exit(1);
      bool ok = work(m.get(), r.get());
      char line[64];
      int n = std::snprintf(line, sizeof line, "%d %.1f\n", ok ? 0 : 1, connect);
      if (write(report[1], line, static_cast<std::size_t>(n)) != n) _exit(1);
      m.reset();
      r.reset();
      _exit(0);
    }
    children.push_back(pid);
  }
  close(ready[1]);
  close(go[0]);
  close(report[1]);
  char c;
  Outcome out;
  if (!connect_after_start)
    for (std::size_t i = 0; i < works.size(); ++i) out.failed += read(ready[0], &c, 1) != 1;
  auto start = clock_type::now();
  std::string all(works.size(), 'g');
  if (write(go[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::exit(1);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) == works.size())
      out.elapsed_us = micros_since(start);
  }
  if (out.elapsed_us == 0) out.elapsed_us = micros_since(start);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    out.failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  for (std::size_t at = 0; at < text.size();) {
    int bad = 0;
    double connect = 0;
    if (std::sscanf(text.c_str() + at, "%d %lf", &bad, &connect) == 2) {
      out.failed += bad;
      out.connect_us.push_back(connect);
    }
    at = text.find('\n', at) + 1;
    if (at == 0) break;
  }
  out.failed += static_cast<int>(works.size() - out.connect_us.size());
  for (int fd : {ready[0], go[1], report[0]}) close(fd);
  return out;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void purge(const Setup& s) { Raw(s).purge(); }

// Puts `count` messages committed one by one, outside any measure.
void fill(const Setup& s, int count) {
  Raw r(s);
  for (int i = 0; i < count; i += 100) r.put_commit(std::min(100, count - i));
}

// --- the workloads -----------------------------------------------------------------------------

// A producer of `count` messages committed `batch` at a time, and a consumer of `count`.
Work producing(int count, int batch) {
  return [count, batch](Mqi* m, Raw* r) {
    for (int i = 0; i < count; i += batch) {
      if (r) r->put_commit(batch);
      else if (!m->put_commit(batch)) return false;
    }
    return true;
  };
}
Work consuming(int count) {
  return [count](Mqi* m, Raw* r) {
    for (int i = 0; i < count; ++i)
      if (!(r ? r->get_commit() : m->get_commit())) return false;
    return true;
  };
}

// Each round of `works` in processes of their own, the queue emptied after each.
Outcome rounds(benchmark::State& state, const Setup& s, bool raw, const std::vector<Work>& works) {
  Outcome o;
  for (auto _ : state) {
    o = run_processes(s, raw, works);
    state.SetIterationTime(o.elapsed_us / 1e6);
    state.PauseTiming();
    purge(s);
    state.ResumeTiming();
  }
  return o;
}

void producers(benchmark::State& state, const Setup& s, bool raw, int processes, int batch) {
  // Enough messages for a steady rate: at least 2,000 in all, 100 per producer.
  const int per = std::max(100, 2000 / processes) / batch * batch;
  Outcome o = rounds(state, s, raw, std::vector<Work>(static_cast<std::size_t>(processes), producing(per, batch)));
  if (o.failed) state.SkipWithError("a producer failed");
  state.counters["per_second"] = processes * per / (o.elapsed_us / 1e6);
  state.counters["connect_ms"] = median_of(o.connect_us) / 1000;
}

void end_to_end(benchmark::State& state, const Setup& s, bool raw) {
  constexpr int kEach = 4, kMessages = 250;  // per process
  std::vector<Work> works(kEach, producing(kMessages, 1));
  works.insert(works.end(), kEach, consuming(kMessages));
  Outcome o = rounds(state, s, raw, works);
  if (o.failed) state.SkipWithError("a process failed");
  state.counters["per_second"] = kEach * kMessages / (o.elapsed_us / 1e6);
}

void drain(benchmark::State& state, const Setup& s, bool raw) {
  constexpr int kMessages = 2000;
  Outcome o;
  for (auto _ : state) {
    state.PauseTiming();
    fill(s, kMessages);
    state.ResumeTiming();
    o = run_processes(s, raw, {consuming(kMessages)});
    state.SetIterationTime(o.elapsed_us / 1e6);
  }
  if (o.failed) state.SkipWithError("the consumer failed");
  state.counters["per_second"] = kMessages / (o.elapsed_us / 1e6);
}

void round_trip(benchmark::State& state, const Setup& s, bool raw) {
  std::vector<double> times;
  bool failed = false;
  {
    std::unique_ptr<Mqi> m;
    std::unique_ptr<Raw> r;
    if (raw) r = std::make_unique<Raw>(s);
    else m = std::make_unique<Mqi>(s);
    for (auto _ : state) {
      auto t = clock_type::now();
      if (r) failed |= (r->put_commit(1), !r->get_commit());
      else failed |= !m->put_commit(1) || !m->get_commit();
      times.push_back(micros_since(t));
      state.SetIterationTime(times.back() / 1e6);
    }
  }
  if (failed) state.SkipWithError("a call failed");
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[times.size() * 99 / 100];
}

void connecting(benchmark::State& state, const Setup& s, bool raw) {
  Outcome o;
  for (auto _ : state) {
    o = run_processes(s, raw, std::vector<Work>(16, [](Mqi*, Raw*) { return true; }), true);
    state.SetIterationTime(o.elapsed_us / 1e6);
  }
  if (o.failed) state.SkipWithError("a connection failed");
  state.counters["median_ms"] = median_of(o.connect_us) / 1000;
  state.counters["max_ms"] = o.connect_us.empty() ? 0 : *std::max_element(o.connect_us.begin(), o.connect_us.end()) / 1000;
}

// --- registration and the table of ratios ----------------------------------------------------

struct Workload {
  std::string name;
  std::function<void(benchmark::State&, const Setup&, bool)> run;
  const char* figure;       // the counter that is its figure
  bool higher_is_better;
};

std::vector<Workload> workloads() {
  std::vector<Workload> all;
  for (int processes : {1, 4, 16})
    for (int batch : {1, 10})
      all.push_back({std::to_string(processes) + " producers, commit every " + (batch == 1 ? "put" : "10"),
                     [processes, batch](benchmark::State& st, const Setup& s, bool raw) { producers(st, s, raw, processes, batch); },
                     "per_second", true});
  all.push_back({"4P+4C, commit every message", end_to_end, "per_second", true});
  all.push_back({"one consumer draining 2,000", drain, "per_second", true});
  all.push_back({"round trip p50", round_trip, "p50_us", false});
  all.push_back({"round trip p99", nullptr, "p99_us", false});  // read from the round trip's run
  all.push_back({"16 connecting, median", connecting, "median_ms", false});
  all.push_back({"16 connecting, max", nullptr, "max_ms", false});
  return all;
}

std::string name_of(const Setup& s, const std::string& what, bool raw) {
  return std::string(raw ? "raw " : "mqi ") + s.label + ": " + what;
}

constexpr int kRounds = 3;

// Every counter of every round, by benchmark name (up to its '/') and counter.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find('/'));
      for (const auto& [counter, value] : r.counters) figures_[name + "|" + counter].push_back(value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string& name, const std::string& counter) {
    auto it = figures_.find(name + "|" + counter);
    return it == figures_.end() ? 0 : median_of(it->second);
  }

 private:
  std::map<std::string, std::vector<double>> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("MQI_QUIET", "1", 1);
  if (env("MQI_TEST_AMQP_URL").empty()) g_started.emplace_back("start");
  if (env("MQI_TEST_AMQP_CLUSTER_URL").empty()) g_started.emplace_back("cluster start");
  const std::string pid = std::to_string(getpid());
  const std::string one = env("MQI_TEST_AMQP_URL"), one_pw = env("MQI_PASSWORD_FILE");
  const std::string cl = env("MQI_TEST_AMQP_CLUSTER_URL"), cl_pw = env("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE");
  g_setups = {
      {"one node classic", one, one_pw, "BENCHONE" + pid, "CQ", false},
      {"one node replicated", one, one_pw, "BENCHONE" + pid, "RQ", true},
      {"cluster classic", cl, cl_pw, "BENCHCL" + pid, "CQ", false},
      {"cluster replicated", cl, cl_pw, "BENCHCL" + pid, "RQ", true},
  };
  for (const Setup& s : g_setups) make_queue(s);
  const std::vector<Workload> all = workloads();
  benchmark::Initialize(&argc, argv);
  for (int round = 0; round < kRounds; ++round)
    for (const Setup& s : g_setups)
      for (const Workload& w : all)
        for (bool raw : {true, false}) {
          if (!w.run) continue;
          auto* b = benchmark::RegisterBenchmark((name_of(s, w.name, raw) + "/" + std::to_string(round)).c_str(),
                                                 [&s, &w, raw](benchmark::State& st) { w.run(st, s, raw); });
          b->UseManualTime()->Unit(benchmark::kMillisecond);
          if (w.name.starts_with("round trip")) b->Iterations(500);
          else b->Iterations(1);
        }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nmedians of %d rounds; rates in messages/s, round trips in us, connects in ms\n", kRounds);
  std::printf("%-22s %-32s %12s %12s %8s\n", "where", "work", "mqi", "raw", "mqi/raw");
  for (const Setup& s : g_setups)
    for (const Workload& w : all) {
      // A figure read from another workload's run has its name.
      const std::string run = w.run ? w.name : w.name.starts_with("round trip") ? "round trip p50" : "16 connecting, median";
      double mqi = reporter.median(name_of(s, run, false), w.figure), raw = reporter.median(name_of(s, run, true), w.figure);
      // The ratio is mqi's speed against raw's: above 1 mqi is faster; for times, raw/mqi.
      double ratio = mqi > 0 && raw > 0 ? (w.higher_is_better ? mqi / raw : raw / mqi) : 0;
      std::printf("%-22s %-32s %12.1f %12.1f %8.2f\n", s.label, w.name.c_str(), mqi, raw, ratio);
    }
  for (const Setup& s : g_setups) {
    s.use();
    vxlink::mqi::backend_by_name("amqp")->remove_qmgr(s.qmgr);
  }
  for (const auto& broker : g_started) broker.stop();
  return 0;
}
