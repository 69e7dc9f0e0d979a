// What the broker benchmarks share: a throwaway broker or cluster of scripts/test-broker.sh with
// its variables read into the environment, and a console reporter that keeps each round's figure
// for the medians.
#pragma once

#include "mqi/backends/amqp/address.hpp"
#include "bench/support/bench_queue_calls.hpp"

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

namespace benchsupport {

// A broker started by this program: `how` is "start" or "cluster start".
struct ThrowawayBroker {
  std::string how, dir;

  // Starts it and sets the variables of DIR/env; exits the program when it does not start.
  explicit ThrowawayBroker(std::string kind) : how(std::move(kind)) {
    char tmpl[] = "/tmp/mqi-amqp-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    if (std::system((std::string(TEST_BROKER) + " " + how + " " + dir + " >&2").c_str()) != 0) {
      std::fprintf(stderr, "the throwaway broker did not start\n");
      std::exit(1);
    }
    FILE* f = std::fopen((dir + "/env").c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
      std::string s(line);  // export NAME='VALUE'
      auto eq = s.find('='), q1 = s.find('\''), q2 = s.rfind('\'');
      if (eq != std::string::npos && q1 != q2) setenv(s.substr(7, eq - 7).c_str(), s.substr(q1 + 1, q2 - q1 - 1).c_str(), 1);
    }
    if (f) std::fclose(f);
  }
  void stop() const {
    std::string stop = how.substr(0, how.rfind("start")) + "stop";
    (void)std::system((std::string(TEST_BROKER) + " " + stop + " " + dir + " && rm -rf " + dir).c_str());
  }
};

// A raw rabbitmq-c connection to the first node MQI_SERVER names, logged in; exits the program
// when it cannot be made.
inline amqp_connection_state_t raw_connection() {
  amqp_connection_state_t conn = amqp_new_connection();
  std::string error;
  auto a = vxlink::mqi::amqp::configured_address(error);
  amqp_socket_t* socket = amqp_tcp_socket_new(conn);
  if (!a || amqp_socket_open(socket, a->endpoints[0].host.c_str(), a->endpoints[0].port) != 0 ||
      amqp_login(conn, a->vhost.c_str(), 0, 131072, 30, AMQP_SASL_METHOD_PLAIN, a->user.c_str(), a->password.c_str())
              .reply_type != AMQP_RESPONSE_NORMAL) {
    std::fprintf(stderr, "raw connection failed\n");
    std::exit(1);
  }
  return conn;
}

// A connection to `qmgr` with `queue` open for output and (unless told otherwise) for input; exits
// the program when either fails. The reason of the last call is in rc.
struct MqiQueue {
  vxlink::bench::QueueConnection connection;
  MQHCONN h = connection.handle();
  MQHOBJ out = MQHO_UNUSABLE_HOBJ, in = MQHO_UNUSABLE_HOBJ;
  MQLONG rc = MQRC_NONE;
  MqiQueue(const std::string& qmgr, const std::string& queue, bool input = true) : connection(qmgr) {
    out = vxlink::bench::open_queue(h, queue, MQOO_OUTPUT);
    if (input) in = vxlink::bench::open_queue(h, queue, MQOO_INPUT_SHARED);
    if (out == MQHO_UNUSABLE_HOBJ || (input && in == MQHO_UNUSABLE_HOBJ)) {
      std::fprintf(stderr, "mqi open of %s on %s failed (connect: %d)\n", queue.c_str(), qmgr.c_str(),
                   static_cast<int>(connection.reason()));
      std::exit(1);
    }
  }
  void put(const std::string& body, MQLONG options, MQLONG persistence) {
    rc = vxlink::bench::put_message(h, out, body, persistence, options);
  }
  void get(MQLONG options, MQLONG wait_ms = 0) {
    char buffer[1024];
    rc = vxlink::bench::get_message(h, in, buffer, options, wait_ms);
  }
  void commit() { rc = vxlink::bench::commit(h); }
};

// Keeps every round's figure by the benchmark's name up to its '/': the real time, or what
// figure() makes of a run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      figures_[name.substr(0, name.find('/'))].push_back(figure(r));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string& name) {
    auto& v = figures_[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 protected:
  virtual double figure(const Run& r) const { return r.GetAdjustedRealTime(); }

 private:
  std::map<std::string, std::vector<double>> figures_;
};

}  // namespace benchsupport
