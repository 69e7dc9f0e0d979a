// Replicated queues against classic ones on the same three-node cluster, and against one node,
// each beside raw rabbitmq-c on the same broker queues, in the same run:
//   persistent round trip: put+commit, get+commit   vs a transactional publish+commit (a confirmed
//   publish on a replicated queue), get+ack+commit
//   16 producer processes, each committing persistent puts one by one   vs 16 raw ones doing the same
// The cluster is the one MQI_TEST_AMQP_CLUSTER_URL names (with MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE)
// and the single node the one of MQI_TEST_AMQP_URL (with MQI_PASSWORD_FILE); whichever is not
// named is started here with scripts/test-broker.sh. The ratios are printed at the end; no figure
// is asserted.
#include "backends/amqp/address.hpp"
#include "bench_support.hpp"
#include "core/backend.hpp"
#include "core/registry.hpp"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>
#include <mqi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where one configuration runs: its URL and password file, its queue manager and queue.
struct Setup {
  const char* label;  // "one node classic", "cluster classic", "cluster replicated"
  std::string url, password_file, qmgr, queue;
  bool replicated = false;
  void use() const {
    setenv("MQI_SERVER", url.c_str(), 1);
    setenv("MQI_PASSWORD_FILE", password_file.c_str(), 1);
  }
  std::string broker_queue() const { return qmgr + "/" + queue; }
};

std::vector<benchsupport::ThrowawayBroker> g_started;  // the brokers this program started

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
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

// Puts go through a transaction, or on a replicated queue with the broker's confirm (its
// transactions are answered before the quorum holds the message), as mqi's do.
struct Raw {
  amqp_connection_state_t conn;
  bool confirms;
  explicit Raw(const Setup& s) : conn((s.use(), benchsupport::raw_connection())), confirms(s.replicated) {
    amqp_channel_open(conn, 1);
    amqp_tx_select(conn, 1);
    amqp_get_rpc_reply(conn);
    if (!confirms) return;
    amqp_channel_open(conn, 2);
    amqp_confirm_select(conn, 2);
    amqp_get_rpc_reply(conn);
  }
  ~Raw() {
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
  }
  void put_commit(const std::string& queue, const std::string& body) {
    amqp_basic_properties_t p{};
    p._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    p.delivery_mode = 2;
    const amqp_channel_t channel = confirms ? 2 : 1;
    amqp_basic_publish(conn, channel, amqp_empty_bytes, amqp_cstring_bytes(queue.c_str()), 0, 0, &p,
                       amqp_cstring_bytes(body.c_str()));
    if (!confirms) {
      amqp_tx_commit(conn, 1);
      return;
    }
    for (amqp_frame_t frame; amqp_simple_wait_frame(conn, &frame) == AMQP_STATUS_OK;)
      if (frame.frame_type == AMQP_FRAME_METHOD && frame.payload.method.id == AMQP_BASIC_ACK_METHOD) break;
  }
  void get_commit(const std::string& queue) {
    amqp_rpc_reply_t r = amqp_basic_get(conn, 1, amqp_cstring_bytes(queue.c_str()), 0);
    if (r.reply_type == AMQP_RESPONSE_NORMAL && r.reply.id == AMQP_BASIC_GET_OK_METHOD) {
      std::uint64_t tag = static_cast<amqp_basic_get_ok_t*>(r.reply.decoded)->delivery_tag;
      amqp_message_t m;
      amqp_read_message(conn, 1, &m, 0);
      amqp_destroy_message(&m);
      amqp_basic_ack(conn, 1, tag, 0);
    }
    amqp_tx_commit(conn, 1);
    amqp_maybe_release_buffers(conn);
  }
  void purge(const std::string& queue) {
    amqp_queue_purge(conn, 1, amqp_cstring_bytes(queue.c_str()));
    amqp_get_rpc_reply(conn);
  }
};

// --- mqi ---------------------------------------------------------------------------------------

struct Mqi : benchsupport::MqiQueue {
  explicit Mqi(const Setup& s) : MqiQueue((s.use(), s.qmgr), s.queue) {}
  void put_commit(const std::string& body) {
    put(body, MQPMO_SYNCPOINT, MQPER_PERSISTENT);
    if (rc == MQRC_NONE) MQCMIT(h, &cc, &rc);
  }
  void get_commit() {
    get(MQGMO_SYNCPOINT);
    if (rc == MQRC_NONE) MQCMIT(h, &cc, &rc);
  }
};

const std::string kBody(256, 'm');
std::vector<Setup> g_setups;

void round_trip(benchmark::State& state, const Setup& s, bool raw) {
  if (raw) {
    Raw r(s);
    for (auto _ : state) {
      r.put_commit(s.broker_queue(), kBody);
      r.get_commit(s.broker_queue());
    }
  } else {
    Mqi q(s);
    for (auto _ : state) {
      q.put_commit(kBody);
      q.get_commit();
    }
    if (q.rc != MQRC_NONE) state.SkipWithError("mqi call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// 16 processes, each with its own connection, commit kPuts persistent puts one by one; an
// iteration is the whole of it, from the first fork to the last exit.
constexpr int kProducers = 16, kPuts = 100;

void producers(benchmark::State& state, const Setup& s, bool raw) {
  int failed = 0;
  for (auto _ : state) {
    std::vector<pid_t> children;
    for (int p = 0; p < kProducers; ++p) {
      pid_t pid = fork();
      if (pid == 0) {
        int bad = 0;
        if (raw) {
          Raw r(s);
          for (int i = 0; i < kPuts; ++i) r.put_commit(s.broker_queue(), kBody);
        } else {
          Mqi q(s);
          for (int i = 0; i < kPuts; ++i) {
            q.put_commit(kBody);
            bad += q.rc != MQRC_NONE;
          }
        }
        _exit(bad ? 1 : 0);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    state.PauseTiming();
    Raw(s).purge(s.broker_queue());
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("a producer failed");
  state.SetItemsProcessed(state.iterations() * kProducers * kPuts);
}

constexpr int kRounds = 3;

std::string name_of(const Setup& s, const char* what, bool raw) {
  return std::string(raw ? "raw " : "mqi ") + what + " " + s.label;
}

void register_rounds() {
  for (int round = 0; round < kRounds; ++round)
    for (const Setup& s : g_setups)
      for (bool raw : {true, false}) {
        benchmark::RegisterBenchmark((name_of(s, "round trip", raw) + "/" + std::to_string(round)).c_str(),
                                     [&s, raw](benchmark::State& st) { round_trip(st, s, raw); })
            ->MinTime(0.5)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name_of(s, "16 producers", raw) + "/" + std::to_string(round)).c_str(),
                                     [&s, raw](benchmark::State& st) { producers(st, s, raw); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
}

// Microseconds per round trip, messages per second for the producers.
class Reporter : public benchsupport::MedianReporter {
  double figure(const Run& r) const override {
    auto rate = r.counters.find("items_per_second");
    return r.benchmark_name().find("producers") != std::string::npos && rate != r.counters.end()
               ? static_cast<double>(rate->second)
               : r.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("MQI_QUIET", "1", 1);
  if (env("MQI_TEST_AMQP_URL").empty()) g_started.emplace_back("start");
  if (env("MQI_TEST_AMQP_CLUSTER_URL").empty()) g_started.emplace_back("cluster start");
  const std::string pid = std::to_string(getpid());
  g_setups = {
      {"one node classic", env("MQI_TEST_AMQP_URL"), env("MQI_PASSWORD_FILE"), "BENCHONE" + pid, "CQ", false},
      {"cluster classic", env("MQI_TEST_AMQP_CLUSTER_URL"), env("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE"),
       "BENCHCL" + pid, "CQ", false},
      {"cluster replicated", env("MQI_TEST_AMQP_CLUSTER_URL"), env("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE"),
       "BENCHCL" + pid, "RQ", true},
  };
  for (const Setup& s : g_setups) make_queue(s);
  benchmark::Initialize(&argc, argv);
  register_rounds();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Setup& base = g_setups[0];
  std::printf("\nmedians of %d rounds; round trips in us (lower is better), 16 producers in messages/s\n", kRounds);
  for (const Setup& s : g_setups) {
    double mqi = reporter.median(name_of(s, "round trip", false)), raw = reporter.median(name_of(s, "round trip", true));
    double one = reporter.median(name_of(base, "round trip", false));
    std::printf("round trip   %-20s mqi %8.1f  raw %8.1f  mqi/raw speed %.2f  vs one node classic %.2f\n", s.label,
                mqi, raw, mqi > 0 ? raw / mqi : 0, mqi > 0 ? one / mqi : 0);
  }
  for (const Setup& s : g_setups) {
    double mqi = reporter.median(name_of(s, "16 producers", false)), raw = reporter.median(name_of(s, "16 producers", true));
    double one = reporter.median(name_of(base, "16 producers", false));
    std::printf("16 producers %-20s mqi %8.0f  raw %8.0f  mqi/raw speed %.2f  vs one node classic %.2f\n", s.label,
                mqi, raw, raw > 0 ? mqi / raw : 0, one > 0 ? mqi / one : 0);
  }
  for (const Setup& s : g_setups) {
    s.use();
    vxlink::mqi::backend_by_name("amqp")->remove_qmgr(s.qmgr);
  }
  for (const auto& broker : g_started) broker.stop();
  return 0;
}
