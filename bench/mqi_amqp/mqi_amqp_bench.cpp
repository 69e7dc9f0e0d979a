// The broker backend of mqi beside raw rabbitmq-c doing the same work, in the same run:
//   persistent put+commit, then get+commit      vs a transactional publish+commit, get+ack+commit
//   non-persistent put, then get (no syncpoint) vs a confirmed publish, get+ack
//   wakeup of a waiting reader (ping-pong between two threads, raw rabbitmq-c):
//     a consumer with prefetch 1               vs basic.get with a backoff from 1 ms to 32 ms
// The broker is the one MQI_TEST_AMQP_URL names (with MQI_PASSWORD_FILE), or else a throwaway
// broker that this program starts with scripts/test-broker.sh. The ratios are printed at the end;
// no figure is asserted.
#include "mqi/backends/amqp/address.hpp"
#include "bench/mqi_amqp/bench_support.hpp"
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>
#include <mqi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

std::vector<benchsupport::ThrowawayBroker> g_started;  // the broker this program started

void start_broker_if_needed() {
  if (!std::getenv("MQI_TEST_AMQP_URL")) g_started.emplace_back("start");
}

void stop_broker() {
  for (const auto& broker : g_started) broker.stop();
}

const std::string kQmgr = "BENCH" + std::to_string(getpid());

void make_queue_manager() {
  setenv("MQI_SERVER", std::getenv("MQI_TEST_AMQP_URL"), 1);
  auto& backend = *vxlink::mqi::backend_by_name("amqp");
  backend.create_qmgr(kQmgr);
  std::unique_ptr<vxlink::mqi::Session> s;
  if (backend.connect(kQmgr, s) != MQRC_NONE) {
    std::fprintf(stderr, "cannot connect to the broker\n");
    std::exit(1);
  }
  vxlink::mqi::QueueDef def;
  def.name = "Q1";
  def.max_depth = 1000000;
  s->define(def, true, false);
  s->disconnect();
}

// --- raw rabbitmq-c -------------------------------------------------------------------------

struct Raw {
  amqp_connection_state_t conn;
  Raw() : conn(benchsupport::raw_connection()) {
    amqp_channel_open(conn, 1);
    amqp_tx_select(conn, 1);
    amqp_channel_open(conn, 2);
    amqp_confirm_select(conn, 2);
    amqp_get_rpc_reply(conn);
  }
  ~Raw() {
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
  }
  // A durable queue with priorities and a depth limit, as the backend declares its queues.
  void declare(const char* queue) {
    amqp_table_entry_t e[3]{};
    e[0].key = amqp_cstring_bytes("x-max-priority");
    e[0].value.kind = AMQP_FIELD_KIND_I32;
    e[0].value.value.i32 = 9;
    e[1].key = amqp_cstring_bytes("x-max-length");
    e[1].value.kind = AMQP_FIELD_KIND_I32;
    e[1].value.value.i32 = 1000000;
    e[2].key = amqp_cstring_bytes("x-overflow");
    e[2].value.kind = AMQP_FIELD_KIND_UTF8;
    e[2].value.value.bytes = amqp_cstring_bytes("reject-publish");
    amqp_queue_delete(conn, 2, amqp_cstring_bytes(queue), 0, 0);
    amqp_queue_declare(conn, 2, amqp_cstring_bytes(queue), 0, 1, 0, 0, amqp_table_t{3, e});
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) {
      std::fprintf(stderr, "cannot declare %s\n", queue);
      std::exit(1);
    }
  }
  void publish(amqp_channel_t ch, const char* queue, bool persistent, const std::string& body) {
    amqp_basic_properties_t p{};
    p._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    p.delivery_mode = persistent ? 2 : 1;
    amqp_basic_publish(conn, ch, amqp_empty_bytes, amqp_cstring_bytes(queue), 0, 0, &p, amqp_cstring_bytes(body.c_str()));
  }
  void wait_confirm() {
    amqp_frame_t f;
    while (amqp_simple_wait_frame(conn, &f) == AMQP_STATUS_OK)
      if (f.frame_type == AMQP_FRAME_METHOD && f.payload.method.id == AMQP_BASIC_ACK_METHOD) return;
  }
  // basic.get with manual acknowledgement; false when the queue was empty.
  bool get_ack(amqp_channel_t ch, const char* queue) {
    amqp_rpc_reply_t r = amqp_basic_get(conn, ch, amqp_cstring_bytes(queue), 0);
    if (r.reply_type != AMQP_RESPONSE_NORMAL || r.reply.id != AMQP_BASIC_GET_OK_METHOD) return false;
    std::uint64_t tag = static_cast<amqp_basic_get_ok_t*>(r.reply.decoded)->delivery_tag;
    amqp_message_t m;
    amqp_read_message(conn, ch, &m, 0);
    amqp_destroy_message(&m);
    amqp_basic_ack(conn, ch, tag, 0);
    amqp_maybe_release_buffers(conn);
    return true;
  }
};

const std::string kBody(256, 'm');

void record(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

void BM_RawPersistentRoundTrip(benchmark::State& state) {
  Raw raw;
  raw.declare("BENCH.RAW");
  for (auto _ : state) {
    raw.publish(1, "BENCH.RAW", true, kBody);
    amqp_tx_commit(raw.conn, 1);
    raw.get_ack(1, "BENCH.RAW");
    amqp_tx_commit(raw.conn, 1);
  }
  record(state);
}

struct Mqi : benchsupport::MqiQueue {
  Mqi() : MqiQueue(kQmgr, "Q1") {}
};

void BM_MqiPersistentRoundTrip(benchmark::State& state) {
  Mqi q;
  for (auto _ : state) {
    q.put(kBody, MQPMO_SYNCPOINT, MQPER_PERSISTENT);
    q.commit();
    q.get(MQGMO_SYNCPOINT);
    q.commit();
  }
  if (q.rc != MQRC_NONE) state.SkipWithError("mqi call failed");
  record(state);
}

void BM_RawNonPersistentPair(benchmark::State& state) {
  Raw raw;
  raw.declare("BENCH.RAW");
  for (auto _ : state) {
    raw.publish(2, "BENCH.RAW", false, kBody);
    raw.wait_confirm();
    raw.get_ack(2, "BENCH.RAW");
  }
  record(state);
}

void BM_MqiNonPersistentPair(benchmark::State& state) {
  Mqi q;
  for (auto _ : state) {
    q.put(kBody, MQPMO_NO_SYNCPOINT, MQPER_NOT_PERSISTENT);
    q.get(MQGMO_NO_SYNCPOINT);
  }
  if (q.rc != MQRC_NONE) state.SkipWithError("mqi call failed");
  record(state);
}

// One side of a ping-pong: waits for a message on `from` the given way, then sends one on `to`.
enum class Wait { consumer, get_backoff };

void receive(Raw& raw, const char* queue, Wait how) {
  if (how == Wait::get_backoff) {
    auto pause = std::chrono::milliseconds(1);
    while (!raw.get_ack(2, queue)) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
    return;
  }
  amqp_basic_consume_ok_t* ok = amqp_basic_consume(raw.conn, 2, amqp_cstring_bytes(queue), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
  std::string tag(static_cast<char*>(ok->consumer_tag.bytes), ok->consumer_tag.len);
  amqp_envelope_t env;
  amqp_consume_message(raw.conn, &env, nullptr, 0);
  amqp_basic_ack(raw.conn, 2, env.delivery_tag, 0);
  amqp_destroy_envelope(&env);
  amqp_basic_cancel(raw.conn, 2, amqp_bytes_t{tag.size(), tag.data()});
  amqp_maybe_release_buffers(raw.conn);
}

void ping_pong(benchmark::State& state, Wait how) {
  Raw a, b;
  amqp_basic_qos(a.conn, 2, 0, 1, 0);
  amqp_basic_qos(b.conn, 2, 0, 1, 0);
  a.declare("BENCH.PING");
  a.declare("BENCH.PONG");
  std::atomic<bool> done{false};
  std::thread echo([&] {
    for (;;) {
      receive(b, "BENCH.PING", how);
      if (done) return;
      b.publish(2, "BENCH.PONG", false, kBody);
      b.wait_confirm();
    }
  });
  for (auto _ : state) {
    a.publish(2, "BENCH.PING", false, kBody);
    a.wait_confirm();
    receive(a, "BENCH.PONG", how);
  }
  done = true;
  a.publish(2, "BENCH.PING", false, kBody);
  a.wait_confirm();
  echo.join();
}

void BM_WakeConsumer(benchmark::State& state) {
  ping_pong(state, Wait::consumer);
  record(state);
}
void BM_WakeGetBackoff(benchmark::State& state) {
  ping_pong(state, Wait::get_backoff);
  record(state);
}

// The pairs run alternately, five rounds, so that a shared and noisy machine weighs on both
// sides alike; the ratios compare the medians of the rounds.
constexpr int kRounds = 5;
constexpr std::pair<const char*, void (*)(benchmark::State&)> kBenchmarks[] = {
    {"raw persistent round trip", BM_RawPersistentRoundTrip},
    {"mqi persistent round trip", BM_MqiPersistentRoundTrip},
    {"raw non-persistent pair", BM_RawNonPersistentPair},
    {"mqi non-persistent pair", BM_MqiNonPersistentPair},
    {"wake by consumer", BM_WakeConsumer},
    {"wake by get+backoff", BM_WakeGetBackoff},
};

void register_rounds() {
  for (int round = 0; round < kRounds; ++round)
    for (auto [name, fn] : kBenchmarks)
      benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(round)).c_str(), fn)
          ->MinTime(1.0)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("MQI_QUIET", "1", 1);
  start_broker_if_needed();
  make_queue_manager();
  benchmark::Initialize(&argc, argv);
  register_rounds();
  benchsupport::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* mine, const char* base) {
    double a = reporter.median(mine), b = reporter.median(base);
    if (a <= 0 || b <= 0) return;
    std::printf("%-26s %8.1f us  vs %-26s %8.1f us  speed ratio %.2f  (medians of %d rounds)\n", mine, a, base,
                b, b / a, kRounds);
  };
  ratio("mqi persistent round trip", "raw persistent round trip");
  ratio("mqi non-persistent pair", "raw non-persistent pair");
  ratio("wake by consumer", "wake by get+backoff");
  vxlink::mqi::backend_by_name("amqp")->remove_qmgr(kQmgr);
  stop_broker();
  return 0;
}
