#include "tests/mqi/fixture.hpp"

#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"
#include "tests/support/mqi_connection.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mqitest {

// The parameter "amqp_replicated" is the broker backend on the test cluster, with replicated
// queues.
void Conformance::SetUp() {
  const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (const char* why = backend_limit(GetParam(), test)) GTEST_SKIP() << why;
  const bool replicated = GetParam() == kReplicated;
  const std::string backend = replicated ? "amqp" : GetParam();
  ASSERT_TRUE(make_scratch("mqi-test"));
  ASSERT_TRUE(vxlink::testing::select_backend(backend, {.name = replicated ? "amqp_cluster" : ""}));
  if (replicated) {
    const char* password = std::getenv("MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE");
    ASSERT_NE(password, nullptr) << "MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE must name the cluster's password file";
    setenv("MQI_PASSWORD_FILE", password, 1);
  }
  backend_ = vxlink::mqi::backend_by_name(backend);
  ASSERT_NE(backend_, nullptr);
  setenv("MQI_STORE_DIR", store().c_str(), 1);
  setenv("MQI_QUIET", "1", 1);
  qm_ = "QM" + std::to_string(getpid());
  ASSERT_EQ(backend_->create_qmgr(qm_), MQRC_NONE);
  std::unique_ptr<vxlink::mqi::Session> s;
  ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
  vxlink::mqi::QueueDef q1, q2, small;
  q1.name = "Q1";
  q2.name = "Q2";
  small.name = "SMALL";
  small.max_msg_length = 16;
  small.max_depth = 2;
  for (auto def : {q1, q2, small}) {
    if (replicated) def.replicated = true;
    ASSERT_EQ(s->define(def, false, false), MQRC_NONE);
  }
  ASSERT_EQ(s->disconnect(), MQRC_NONE);
}

void Conformance::TearDown() {
  if (backend_) backend_->remove_qmgr(qm_);
  BackendTest::TearDown();
}

// Every backend, or (built as mqi_amqp_replicated) the broker backend's replicated queues on the
// test cluster.
std::vector<std::string> all_backends() {
#ifdef MQI_CONFORMANCE_REPLICATED
  return {std::string(kReplicated)};
#else
  return vxlink::testing::built_backends();
#endif
}

MQHCONN Conformance::connect() { return vxlink::testing::connect_qmgr(qm_); }

MQHOBJ Conformance::open(MQHCONN h, const std::string& queue, MQLONG options, std::string* name) {
  MQOD od = {MQOD_DEFAULT};
  // ObjectName is a fixed-length field: a name that fills it has no terminator, hence the bounded
  // copy here and strnlen below.
  std::memcpy(od.ObjectName, queue.data(), std::min(queue.size(), sizeof od.ObjectName));
  MQHOBJ o = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &o, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE) << "opening " << queue;
  if (name) name->assign(od.ObjectName, strnlen(od.ObjectName, sizeof od.ObjectName));
  return o;
}

MQLONG Conformance::put(MQHCONN h, MQHOBJ o, const std::string& body, MQLONG pmo_options,
                        MQLONG persistence, MQLONG priority, MQMD* out) {
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  md.Persistence = persistence;
  md.Priority = priority;
  pmo.Options = pmo_options;
  MQLONG cc, rc;
  MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
  // Checked on failing puts too, so a case that expects an error also verifies that both codes
  // agree.
  EXPECT_EQ(cc, vxlink::mqi::completion_of(rc));
  if (out) *out = md;
  return rc;
}

MQLONG Conformance::get(MQHCONN h, MQHOBJ o, std::string& body, MQLONG gmo_options, MQMD* out,
                        MQLONG wait_ms) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = gmo_options;
  gmo.WaitInterval = wait_ms;
  char buffer[1024];
  MQLONG length = -1, cc, rc;
  MQGET(h, o, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  body.clear();
  if (cc != MQCC_FAILED) body.assign(buffer, static_cast<std::size_t>(length));
  if (out) *out = md;
  return rc;
}

// Sends an inquire command built in one bag and reads the first nested bag of the response. A
// failed command yields the nested reason negated, so an unknown queue (2085) gives -2085; if
// mqExecute itself fails with another reason, the result stays -1.
MQLONG Conformance::depth(MQHCONN h, const std::string& queue) {
  MQHBAG request, response;
  MQLONG cc, rc;
  mqCreateBag(MQCBO_ADMIN_BAG, &request, &cc, &rc);
  mqCreateBag(MQCBO_ADMIN_BAG, &response, &cc, &rc);
  mqAddString(request, MQCA_Q_NAME, MQBL_NULL_TERMINATED, queue.c_str(), &cc, &rc);
  mqAddInteger(request, MQIA_Q_TYPE, MQQT_LOCAL, &cc, &rc);
  mqAddInquiry(request, MQIA_CURRENT_Q_DEPTH, &cc, &rc);
  mqExecute(h, MQCMD_INQUIRE_Q, MQHB_NONE, request, response, MQHO_NONE, MQHO_NONE, &cc, &rc);
  MQLONG result = -1;
  MQHBAG nested;
  MQLONG ncc, nrc;
  if (rc == MQRCCF_COMMAND_FAILED) {
    mqInquireBag(response, MQHA_BAG_HANDLE, 0, &nested, &ncc, &nrc);
    mqInquireInteger(nested, MQIASY_REASON, MQIND_NONE, &result, &ncc, &nrc);
    result = -result;
  } else if (rc == MQRC_NONE) {
    mqInquireBag(response, MQHA_BAG_HANDLE, 0, &nested, &ncc, &nrc);
    mqInquireInteger(nested, MQIA_CURRENT_Q_DEPTH, MQIND_NONE, &result, &ncc, &nrc);
  }
  mqDeleteBag(&request, &cc, &rc);
  mqDeleteBag(&response, &cc, &rc);
  return result;
}

Child::Child(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv while
    // both original pipe ends close.
    dup2(fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    std::string path = MQI_HELPER_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this write end, reading would never reach end of file after the helper
  // exits.
  close(fds[1]);
  out_ = fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

// One read may bring several lines: after "ready\ngot A\n" this returns "ready", and the next call
// takes "got A" from pending_ without polling. The timeout applies to each poll, not the whole
// call, and an unfinished line at end of file stays in pending_.
std::string Child::line(int timeout_ms) {
  for (;;) {
    std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string l = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return l;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return "";
    char buf[256];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Does not reap the process: pid_ is kept so that wait() can still collect the status, 128 + 9 =
// 137 after this signal.
void Child::kill_hard() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

int Child::wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  // Forgetting the reaped id keeps the destructor from signalling an unrelated process that has
  // since received it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace mqitest
