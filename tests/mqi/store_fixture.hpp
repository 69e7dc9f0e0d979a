// The fixture of the store's fault tests: a queue manager "FQ" with queue Q1 in a temporary store,
// worker processes (store_worker) and the few calls the tests make through the public interface.
#pragma once

#include "mqi/backends/sqlite/store.hpp"
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"
#include "tests/mqi/store_calls.hpp"
#include "tests/support/mqi_connection.hpp"
#include "tests/support/process.hpp"

#include "tests/support/fault_scale.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace storetest {

namespace fs = std::filesystem;
using vxlink::testing::Background;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline int scaled(int n) { return vxlink::testing::fault_scaled(n, 1); }

class StoreFaults : public ::testing::Test {
 protected:
  // The environment is set before the backend is looked up and the queue manager created, so both
  // land in this test's own directory.
  void SetUp() override {
    char tmpl[] = "/tmp/mqi-faults-XXXXXX";
    // mkdtemp writes the chosen name into the array itself, so root_ is taken from it only
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("MQI_STORE_DIR", root_.c_str(), 1);
    setenv("MQI_QUIET", "1", 1);
    unsetenv("MQI_SERVER");
    backend_ = vxlink::mqi::backend_by_name("sqlite");
    ASSERT_EQ(backend_->create_qmgr(qm_), MQRC_NONE);
    std::unique_ptr<vxlink::mqi::Session> s;
    ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    vxlink::mqi::QueueDef q1;
    q1.name = "Q1";
    // Deep enough that producers running until they are killed don't meet a full queue.
    q1.max_depth = 999999999;
    ASSERT_EQ(s->define(q1, false, false), MQRC_NONE);
    ASSERT_EQ(s->disconnect(), MQRC_NONE);
  }
  void TearDown() override {
    // With the error_code overload a failed removal doesn't throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The caller owns the process. Tests read the worker's first line before they signal it, so that
  // it has reached the state they want to disturb.
  std::unique_ptr<Background> worker(std::vector<std::string> args) {
    args.insert(args.begin(), STORE_WORKER_PATH);
    return std::make_unique<Background>(vxlink::testing::ProcessSpec{args, {}, {}, {}});
  }

  MQHCONN connect(MQLONG* reason = nullptr) { return vxlink::testing::connect_qmgr(qm_, reason); }
  MQHOBJ open(MQHCONN h, MQLONG options) {
    MQLONG rc = 0;
    MQHOBJ o = storetest::open_queue(h, "Q1", options, &rc);
    // A failed open is recorded but doesn't stop the test, since ASSERT_EQ can't be used in a
    // function that returns a value.
    EXPECT_EQ(rc, MQRC_NONE);
    return o;
  }
  static MQLONG put(MQHCONN h, MQHOBJ o, const std::string& body) { return storetest::put_and_commit(h, o, body); }
  static MQLONG get(MQHCONN h, MQHOBJ o, std::string& body, MQLONG options, MQMD* md = nullptr) {
    return storetest::get_body(h, o, body, options, 0, md);
  }
  void put_one(const std::string& body, MQLONG priority = MQPRI_PRIORITY_AS_Q_DEF) {
    MQHCONN h = connect();
    EXPECT_EQ(storetest::put_and_commit(h, open(h, MQOO_OUTPUT), body, priority), MQRC_NONE);
    MQLONG cc, rc;
    MQDISC(&h, &cc, &rc);
  }
  // Gets outside syncpoint, so each message is gone for good once returned, and the first reason
  // other than MQRC_NONE ends the loop. A message that another connection holds under syncpoint is
  // not in the result.
  std::vector<std::string> drain() {
    MQHCONN h = connect();
    MQHOBJ o = open(h, MQOO_INPUT_SHARED);
    std::vector<std::string> out;
    std::string body;
    while (get(h, o, body, MQGMO_NO_SYNCPOINT) == MQRC_NONE) out.push_back(body);
    MQLONG cc, rc;
    MQDISC(&h, &cc, &rc);
    return out;
  }
  // The seconds a persistent put and commit took, from a new connection.
  double timed_put(const std::string& body) {
    // Started before put_one, so time spent waiting in the connect or the open counts as well.
    auto start = Clock::now();
    put_one(body);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::string dir() const { return root_ + "/" + qm_; }

  std::string root_;
  std::string qm_ = "FQ";
  vxlink::mqi::Backend* backend_ = nullptr;
};

}  // namespace storetest
