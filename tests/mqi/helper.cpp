// A second process for the conformance suite, speaking only the public calls of libmqi:
//   mqi_helper get QM Q WAIT_MS        waits for a message, commits, prints "got BODY" (or "rc N")
//   mqi_helper hold QM Q               gets under syncpoint, prints "held BODY", then blocks
//   mqi_helper temp QM                 opens the model queue, prints "temp NAME", then blocks
//   mqi_helper put QM Q BODY sync|nosync   puts and, under syncpoint, commits; prints "put"
//   mqi_helper fill QM Q LIMIT         with files limited to LIMIT bytes, puts persistent 1 KiB
//                                      messages until a put fails; prints "stored N rc R"
//   mqi_helper produce QM Q PREFIX COUNT   puts COUNT persistent messages, each under syncpoint and
//                                      committed, every fourth at priority 7; prints "ok BODY" once
//                                      a commit returned, reconnects after any failure and puts that
//                                      message again (BODY is PREFIX-N-ATTEMPT); "produced" at the end
//   mqi_helper consume QM Q            gets with wait under syncpoint, prints "got BODY BACKOUTCOUNT",
//                                      commits, reconnects after any failure; ends at the body STOP
//                                      (committed) with "stopped"
// It prints "ready" just before the call that the test waits on. Exit 0 on success, 1 otherwise.
#include <mqi.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

MQHCONN connect(const char* qm) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCONN(qm, &h, &cc, &rc);
  if (cc == MQCC_FAILED) {
    std::printf("rc %d\n", rc);
    std::fflush(stdout);
    _exit(1);
  }
  return h;
}

MQHOBJ open(MQHCONN h, const char* name, MQLONG options, std::string* opened = nullptr) {
  MQOD od = {MQOD_DEFAULT};
  std::strncpy(od.ObjectName, name, sizeof od.ObjectName - 1);
  MQHOBJ o;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &o, &cc, &rc);
  if (cc == MQCC_FAILED) {
    std::printf("rc %d\n", rc);
    std::fflush(stdout);
    _exit(1);
  }
  if (opened) opened->assign(od.ObjectName, strnlen(od.ObjectName, sizeof od.ObjectName));
  return o;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A connection that comes back after a failure: the applications of a cluster reconnect by
// themselves when the node under them goes down.
struct Reconnecting {
  const char* qm;
  const char* queue;
  MQLONG options;
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ o = MQHO_UNUSABLE_HOBJ;

  void ensure() {
    while (h == MQHC_UNUSABLE_HCONN) {
      MQLONG cc, rc;
      MQCONN(qm, &h, &cc, &rc);
      if (cc != MQCC_FAILED) {
        MQOD od = {MQOD_DEFAULT};
        std::strncpy(od.ObjectName, queue, sizeof od.ObjectName - 1);
        MQOPEN(h, &od, options, &o, &cc, &rc);
        if (cc != MQCC_FAILED) return;
        MQDISC(&h, &cc, &rc);
        h = MQHC_UNUSABLE_HCONN;
      }
      usleep(200 * 1000);
    }
  }
  void drop() {
    MQLONG cc, rc;
    MQDISC(&h, &cc, &rc);
    h = MQHC_UNUSABLE_HCONN;
  }
};

int produce(const char* qm, const char* queue, const std::string& prefix, long count) {
  Reconnecting c{qm, queue, MQOO_OUTPUT};
  for (long i = 0, attempt = 0; i < count;) {
    c.ensure();
    std::string body = prefix + "-" + std::to_string(i) + "-" + std::to_string(attempt);
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    md.Persistence = MQPER_PERSISTENT;
    md.Priority = i % 4 == 0 ? 7 : 0;
    pmo.Options = MQPMO_SYNCPOINT;
    MQLONG cc, rc;
    MQPUT(c.h, c.o, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc != MQCC_FAILED) MQCMIT(c.h, &cc, &rc);
    if (cc == MQCC_FAILED) {
      c.drop();
      ++attempt;
      continue;
    }
    say("ok " + body);
    ++i;
    attempt = 0;
  }
  say("produced");
  c.drop();
  return 0;
}

int consume(const char* qm, const char* queue) {
  Reconnecting c{qm, queue, MQOO_INPUT_SHARED};
  for (;;) {
    c.ensure();
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_SYNCPOINT | MQGMO_WAIT;
    gmo.WaitInterval = 1000;
    char body[256];
    MQLONG length = 0, cc, rc;
    MQGET(c.h, c.o, &md, &gmo, sizeof body, body, &length, &cc, &rc);
    if (rc == MQRC_NO_MSG_AVAILABLE) continue;
    if (cc == MQCC_FAILED) {
      c.drop();
      continue;
    }
    std::string text(body, static_cast<std::size_t>(length));
    say("got " + text + " " + std::to_string(md.BackoutCount));
    MQCMIT(c.h, &cc, &rc);
    if (cc == MQCC_FAILED) {
      c.drop();
      continue;
    }
    if (text == "STOP") break;
  }
  say("stopped");
  c.drop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  if (cmd == "produce" && argc == 6) return produce(argv[2], argv[3], argv[4], std::stol(argv[5]));
  if (cmd == "consume" && argc == 4) return consume(argv[2], argv[3]);
  MQHCONN h = connect(argv[2]);
  MQLONG cc, rc;
  if (cmd == "temp") {
    std::string name;
    open(h, "SYSTEM.DEFAULT.MODEL.QUEUE", MQOO_INPUT_AS_Q_DEF, &name);
    say("temp " + name);
    pause();
    return 0;
  }
  if (argc < 4) return 2;
  if (cmd == "fill" && argc == 5) {
    MQHOBJ o = open(h, argv[3], MQOO_OUTPUT);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG, as on a full disk
    rlimit limit{static_cast<rlim_t>(std::stoll(argv[4])), static_cast<rlim_t>(std::stoll(argv[4]))};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string body(1024, 'f');
    long stored = 0;
    for (;;) {
      MQMD md = {MQMD_DEFAULT};
      MQPMO pmo = {MQPMO_DEFAULT};
      md.Persistence = MQPER_PERSISTENT;
      pmo.Options = stored % 2 ? MQPMO_NO_SYNCPOINT : MQPMO_SYNCPOINT;
      MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
      if (cc != MQCC_FAILED && stored % 2 == 0) MQCMIT(h, &cc, &rc);
      if (cc == MQCC_FAILED) break;
      ++stored;
    }
    say("stored " + std::to_string(stored) + " rc " + std::to_string(rc));
    return 0;
  }
  if (cmd == "put" && argc == 6) {
    MQHOBJ o = open(h, argv[3], MQOO_OUTPUT);
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    bool sync = std::strcmp(argv[5], "sync") == 0;
    pmo.Options = sync ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
    MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(std::strlen(argv[4])), argv[4], &cc, &rc);
    if (cc != MQCC_FAILED && sync) MQCMIT(h, &cc, &rc);
    say(cc == MQCC_FAILED ? "rc " + std::to_string(rc) : "put");
    return cc == MQCC_FAILED;
  }
  MQHOBJ o = open(h, argv[3], MQOO_INPUT_SHARED);
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = MQGMO_SYNCPOINT;
  if (cmd == "get" && argc == 5) {
    gmo.Options |= MQGMO_WAIT;
    gmo.WaitInterval = std::stoi(argv[4]);
  }
  char body[1024];
  MQLONG length = 0;
  say("ready");
  MQGET(h, o, &md, &gmo, sizeof body, body, &length, &cc, &rc);
  if (cc == MQCC_FAILED) {
    say("rc " + std::to_string(rc));
    return 1;
  }
  std::string text(body, static_cast<std::size_t>(length));
  if (cmd == "hold") {
    say("held " + text);
    pause();
    return 0;
  }
  MQCMIT(h, &cc, &rc);
  say("got " + text);
  MQDISC(&h, &cc, &rc);
  return 0;
}
