// The conformance suite's fixture: a scratch store, a fresh queue manager with a few queues on
// the backend under test (see tests/support/scratch_test.hpp), and real helper processes started
// with fork/exec.
#pragma once

#include "mqi/core/backend.hpp"
#include "tests/support/scratch_test.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace mqitest {

// The broker backend on the test cluster with every queue replicated: a parameter of its own.
inline constexpr std::string_view kReplicated = "amqp_replicated";

// The queues every case may use: Q1, Q2 (plain), SMALL (MAXMSGL 16, MAXDEPTH 2).
class Conformance : public vxlink::testing::BackendTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  vxlink::mqi::Backend& backend() { return *backend_; }
  const std::string& qm() const { return qm_; }

  MQHCONN connect();                                  // asserts success
  MQHOBJ open(MQHCONN h, const std::string& queue, MQLONG options, std::string* name = nullptr);
  // Puts `body`; returns the reason.
  MQLONG put(MQHCONN h, MQHOBJ o, const std::string& body, MQLONG pmo_options = MQPMO_NO_SYNCPOINT,
             MQLONG persistence = MQPER_NOT_PERSISTENT, MQLONG priority = 0, MQMD* out = nullptr);
  // Gets into a 1024-byte buffer; returns the reason, the body in `body`.
  MQLONG get(MQHCONN h, MQHOBJ o, std::string& body, MQLONG gmo_options = MQGMO_NO_SYNCPOINT,
             MQMD* out = nullptr, MQLONG wait_ms = 0);
  // The depth through the administration bags, or -reason of the nested bag on 3008.
  MQLONG depth(MQHCONN h, const std::string& queue);

 private:
  vxlink::mqi::Backend* backend_ = nullptr;
  std::string qm_;
};

// The names of the backends built in: the parameters of every suite.
std::vector<std::string> all_backends();

// Why a case cannot run on a backend (limits.cpp), or nullptr.
const char* backend_limit(std::string_view backend, std::string_view test);

// A helper process (tests/mqi/helper.cpp) with its standard output on a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args);
  ~Child();
  // The next line of output, or "" at end of file or after `timeout_ms`.
  std::string line(int timeout_ms = 20000);
  void kill_hard();
  int wait();  // exit status, or 128 + signal

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace mqitest
