// A second process for the conformance suite, speaking only the public calls of libmqi:
//   mqi_helper get QM Q WAIT_MS        waits for a message, commits, prints "got BODY" (or "rc N")
//   mqi_helper hold QM Q               gets under syncpoint, prints "held BODY", then blocks
//   mqi_helper temp QM                 opens the model queue, prints "temp NAME", then blocks
//   mqi_helper put QM Q BODY sync|nosync   puts and, under syncpoint, commits; prints "put"
//   mqi_helper fill QM Q LIMIT         with files limited to LIMIT bytes, puts persistent 1 KiB
//                                      messages until a put fails; prints "stored N rc R"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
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
