// The three-node test cluster (scripts/test-broker.sh cluster) as the tests drive it: MQI_SERVER
// naming its nodes in a chosen order, a node's application stopped and started, a node killed with
// SIGKILL as when its machine dies and started again, a node frozen with SIGSTOP, and where a
// queue's leader lives. Whatever a test stopped, froze or killed is brought back by restore().
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <signal.h>
#include <unistd.h>

namespace mqitest {

class TestCluster {
 public:
  // Reads the cluster's variables and sets MQI_PASSWORD_FILE; false (with a failure) without them.
  bool setup() {
    const std::string url = env("MQI_TEST_AMQP_CLUSTER_URL");
    if (url.empty()) {
      ADD_FAILURE() << "MQI_TEST_AMQP_CLUSTER_URL must name the test cluster (test-broker.sh cluster)";
      return false;
    }
    setenv("MQI_PASSWORD_FILE", env("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE").c_str(), 1);
    setenv("MQI_QUIET", "1", 0);  // MQI_QUIET=0 shows the library's lines
    // Each process starts at the first node the URL lists: the tests choose where they go.
    setenv("MQI_NODE_ORDER", "listed", 1);
    // amqp://user@h1,h2,h3/vhost
    const std::size_t at = url.find('@') + 1, slash = url.find('/', at);
    prefix_ = url.substr(0, at);
    suffix_ = url.substr(slash);
    for (std::size_t from = at; from < slash;) {
      std::size_t comma = std::min(url.find(',', from), slash);
      nodes_.push_back(url.substr(from, comma - from));
      from = comma + 1;
    }
    for (int i = 1; i <= 3; ++i) ctl_.push_back(env(("MQI_TEST_AMQP_CLUSTER_CTL" + std::to_string(i)).c_str()));
    EXPECT_EQ(nodes_.size(), 3u);
    return nodes_.size() == 3;
  }

  // Starts again what the test stopped or killed.
  void restore() {
    for (auto [node, pid] : std::map<int, int>(frozen_)) thaw(node);
    for (int node : std::set<int>(stopped_)) app(node, "start_app");
    for (int node : std::set<int>(killed_)) restart(node);
  }

  // The URL with these nodes (1 to 3), in this order; use() sets MQI_SERVER to it.
  std::string url(const std::vector<int>& order) const {
    std::string hosts;
    for (int node : order) hosts += (hosts.empty() ? "" : ",") + nodes_[node - 1];
    return prefix_ + hosts + suffix_;
  }
  void use(const std::vector<int>& order) const { setenv("MQI_SERVER", url(order).c_str(), 1); }

  // rabbitmqctl stop_app or start_app on a node.
  void app(int node, const char* action) {
    std::string command = ctl_[node - 1] + " " + action + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (std::strcmp(action, "stop_app") == 0) stopped_.insert(node);
    else stopped_.erase(node);
  }

  // The output of a control command on `node`.
  std::string ctl(int node, const std::string& args) const {
    std::string command = ctl_[node - 1] + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }

  // The node (1 to 3) that holds the leader of broker queue `queue`, asked of node `ask`, or 0.
  int leader_of(const std::string& queue, int ask = 1) const {
    std::string listing = ctl(ask, "-q list_queues -p vxlink name leader");
    for (std::size_t at = 0; (at = listing.find(queue + "\t", at)) != std::string::npos; at += queue.size()) {
      if (at != 0 && listing[at - 1] != '\n') continue;
      std::size_t node = listing.find("mqitest", at);
      return node == std::string::npos ? 0 : listing[node + 7] - '0';
    }
    return 0;
  }

  // SIGKILL to the node's runtime (its process id asked of it, unless given), as when its
  // machine dies.
  void kill_node(int node, int pid = 0) {
    if (pid <= 0) pid = runtime_pid(node);
    ASSERT_GT(pid, 0);
    killed_.insert(node);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
  }

  // SIGSTOP to the node's runtime: its connections stay open and nothing answers on them, as
  // when its machine hangs or the network drops every packet; thaw() sends SIGCONT.
  void freeze(int node) {
    const int pid = runtime_pid(node);
    ASSERT_GT(pid, 0);
    frozen_[node] = pid;
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  }
  void thaw(int node) {
    auto it = frozen_.find(node);
    if (it == frozen_.end()) return;
    ::kill(it->second, SIGCONT);
    frozen_.erase(it);
  }

  // Starts a killed node again and waits until it runs (it rejoins the cluster by itself).
  void restart(int node) {
    std::string dir = ctl_[node - 1].substr(0, ctl_[node - 1].rfind('/'));
    ASSERT_EQ(std::system((dir + "/start").c_str()), 0);
    killed_.erase(node);
    std::string await = "timeout 60 " + ctl_[node - 1] + " await_startup > /dev/null 2>&1";
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (std::system(await.c_str()) == 0) return;
      sleep(1);
    }
    ADD_FAILURE() << "node " << node << " did not start again";
  }

  // The process id of the node's runtime (0, with a failure, when it cannot be asked).
  int runtime_pid(int node) const {
    std::string pid = ctl(node, "eval 'list_to_integer(os:getpid()).'");
    EXPECT_GT(std::atoi(pid.c_str()), 0) << "the node's process id: " << pid;
    return std::atoi(pid.c_str());
  }

  // The nodes but `node`.
  static std::vector<int> all_but(int node) {
    std::vector<int> others;
    for (int n = 1; n <= 3; ++n)
      if (n != node) others.push_back(n);
    return others;
  }

 private:
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }

  std::string prefix_, suffix_;
  std::vector<std::string> nodes_, ctl_;
  std::set<int> stopped_, killed_;
  std::map<int, int> frozen_;  // node -> the process stopped
};

}  // namespace mqitest
