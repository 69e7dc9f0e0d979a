// One process of the torture run, through the public calls only:
//   torture_worker produce|consume|drain QMGR QUEUE LOG WORKER GENERATION SEED
// produce: units of work of 1-3 messages put under syncpoint ("WORKER.gGENERATION.SEQUENCE"),
//          mostly persistent, priorities mostly 0, 5 or 9, then MQCMIT; in turns at full speed
//          and paced.
// consume: MQGET under syncpoint, mostly waiting, sometimes a second get into the same unit, then
//          mostly MQCMIT, sometimes MQBACK.
// drain:   gets and commits until a waiting get finds nothing, then exits.
// Every call is appended to LOG once it returned (records.hpp), with a mark before each MQCMIT.
// A stopped queue manager (2059) is retried every few milliseconds and a broken connection (2009)
// disconnected and made again: no reason ends a worker. SIGTERM (blocked, and looked at between
// units of work) ends it cleanly after the unit in progress.
#include "tests/mqi/torture/records.hpp"

#include <mqi.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace {

using torture::Act;
using torture::Record;

bool asked_to_stop() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGTERM) == 1;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  bool percent(int p) { return below(100) < p; }

 private:
  std::mt19937_64 engine_;
};

// A connection with the queue open, made again whenever it broke; every call logged.
class Client {
 public:
  Client(const char* qmgr, const char* queue, MQLONG open_options, const torture::AppendLog& log, Random& random)
      : qmgr_(qmgr), queue_(queue), open_options_(open_options), log_(log), random_(random) {}
  ~Client() { drop(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connected with the queue open, between units of work; false once SIGTERM came.
  bool ready() {
    while (!asked_to_stop()) {
      if (hobj_ != MQHO_UNUSABLE_HOBJ) return true;
      MQLONG cc = 0;
      if (hconn_ == MQHC_UNUSABLE_HCONN) {
        timed(Act::connect, [&] {
          MQLONG rc = 0;
          MQCONN(qmgr_, &hconn_, &cc, &rc);
          return rc;
        });
        if (cc == MQCC_FAILED) {
          hconn_ = MQHC_UNUSABLE_HCONN;
          torture::pause_us((2 + random_.below(4)) * 1000L);
          continue;
        }
      }
      MQOD od = {MQOD_DEFAULT};
      std::memcpy(od.ObjectName, queue_, std::min(std::strlen(queue_), sizeof od.ObjectName));
      MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
      timed(Act::open, [&] {
        MQLONG rc = 0;
        MQOPEN(hconn_, &od, open_options_, &hobj, &cc, &rc);
        return rc;
      });
      if (cc == MQCC_FAILED) {
        drop();
        torture::pause_us((2 + random_.below(4)) * 1000L);
      } else {
        hobj_ = hobj;
      }
    }
    return false;
  }

  void drop() {
    if (hconn_ == MQHC_UNUSABLE_HCONN) return;
    timed(Act::disconnect, [&] {
      MQLONG cc = 0, rc = 0;
      MQDISC(&hconn_, &cc, &rc);
      return rc;
    });
    hconn_ = MQHC_UNUSABLE_HCONN;
    hobj_ = MQHO_UNUSABLE_HOBJ;
  }

  MQLONG put(const std::string& body, int priority, bool persistent) {
    MQMD md = {MQMD_DEFAULT};
    md.Priority = priority;
    md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
    std::memcpy(md.Format, MQFMT_STRING, sizeof md.Format);
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT;
    Record r{.act = Act::put, .priority = priority, .persistent = persistent, .body = body};
    return timed(r, [&] {
      MQLONG cc = 0, rc = 0;
      MQPUT(hconn_, hobj_, &md, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
      return rc;
    });
  }

  // wait_ms -1: no wait.
  MQLONG get(int wait_ms) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_SYNCPOINT | (wait_ms >= 0 ? MQGMO_WAIT : 0);
    gmo.WaitInterval = std::max(wait_ms, 0);
    Record r{.act = Act::get, .wait_ms = wait_ms};
    return timed(r, [&] {
      char buffer[256];
      MQLONG length = 0, cc = 0, rc = 0;
      MQGET(hconn_, hobj_, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (cc != MQCC_FAILED) {
        r.body.assign(buffer, static_cast<std::size_t>(std::clamp<MQLONG>(length, 0, sizeof buffer)));
        r.backout_count = md.BackoutCount;
        r.priority = md.Priority;
        r.persistent = md.Persistence == MQPER_PERSISTENT;
      }
      return rc;
    });
  }

  MQLONG commit() {
    const torture::Nanos now = torture::now_ns();
    log_.write(torture::format_record({.act = Act::commit_begins, .begin = now, .end = now}));
    return timed(Act::commit, [&] {
      MQLONG cc = 0, rc = 0;
      MQCMIT(hconn_, &cc, &rc);
      return rc;
    });
  }

  MQLONG backout() {
    return timed(Act::backout, [&] {
      MQLONG cc = 0, rc = 0;
      MQBACK(hconn_, &cc, &rc);
      return rc;
    });
  }

  // After a call of the unit of work failed: a broken connection is made again; otherwise the
  // unit is backed out, and the connection made again should even that fail.
  void failed(MQLONG rc) {
    if (rc == MQRC_CONNECTION_BROKEN || backout() != MQRC_NONE) drop();
  }

  // Ends the unit of work, by MQCMIT or (when `commit_it` is false) MQBACK.
  void settle(bool commit_it) {
    const MQLONG rc = commit_it ? commit() : backout();
    if (rc == MQRC_NONE) return;
    if (commit_it && rc != MQRC_CONNECTION_BROKEN) failed(rc);  // a failed commit leaves the unit as it was
    else drop();
  }

 private:
  // Makes the call (which returns its reason, and may fill in `r`), then logs it with its times.
  template <typename F>
  MQLONG timed(Record& r, F&& call) {
    r.begin = torture::now_ns();
    r.reason = call();
    r.end = torture::now_ns();
    log_.write(torture::format_record(r));
    return r.reason;
  }
  template <typename F>
  MQLONG timed(Act act, F&& call) {
    Record r{.act = act};
    return timed(r, std::forward<F>(call));
  }

  const char* qmgr_;
  const char* queue_;
  MQLONG open_options_;
  const torture::AppendLog& log_;
  Random& random_;
  MQHCONN hconn_ = MQHC_UNUSABLE_HCONN;
  MQHOBJ hobj_ = MQHO_UNUSABLE_HOBJ;
};

// Producers flood (no pause) or trickle (1-4 ms between units of work) in turns of 1-3 s, so that
// the queue both builds a backlog, where order matters, and runs empty, where gets wait.
class Pace {
 public:
  explicit Pace(Random& random) : random_(random) {}
  void between_units() {
    const torture::Nanos now = torture::now_ns();
    if (now >= turn_end_) {
      flooding_ = random_.percent(35);
      turn_end_ = now + (1000 + random_.below(2000)) * 1'000'000L;
    }
    if (!flooding_) torture::pause_us((1 + random_.below(4)) * 1000L);
  }

 private:
  Random& random_;
  bool flooding_ = false;
  torture::Nanos turn_end_ = 0;
};

int pick_priority(Random& random) {
  constexpr int kUsual[] = {0, 5, 9};
  return random.percent(80) ? kUsual[random.below(3)] : random.below(10);
}

void produce(Client& client, Random& random, const std::string& prefix) {
  std::uint64_t sequence = 0;
  Pace pace(random);
  for (; client.ready(); pace.between_units()) {
    const int count = 1 + random.below(3);
    MQLONG rc = MQRC_NONE;
    for (int i = 0; i < count && rc == MQRC_NONE; ++i)
      rc = client.put(prefix + std::to_string(sequence++), pick_priority(random), random.percent(85));
    if (rc == MQRC_NONE) client.settle(true);
    else client.failed(rc);
  }
}

void consume(Client& client, Random& random) {
  while (client.ready()) {
    MQLONG rc = client.get(random.percent(80) ? 1000 : -1);
    if (rc == MQRC_NO_MSG_AVAILABLE) continue;
    if (rc == MQRC_NONE && random.percent(25)) {
      rc = client.get(random.percent(50) ? 50 : -1);
      if (rc == MQRC_NO_MSG_AVAILABLE) rc = MQRC_NONE;
    }
    if (rc == MQRC_NONE) client.settle(!random.percent(4));
    else client.failed(rc);
  }
}

void drain(Client& client) {
  while (client.ready()) {
    const MQLONG rc = client.get(1000);
    if (rc == MQRC_NO_MSG_AVAILABLE) return;
    if (rc == MQRC_NONE) client.settle(true);
    else client.failed(rc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s produce|consume|drain QMGR QUEUE LOG WORKER GENERATION SEED\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);  // looked at between units of work, never mid-call
  const torture::AppendLog log(argv[4]);
  Random random(std::strtoull(argv[7], nullptr, 10));
  const MQLONG options = mode == "produce" ? MQOO_OUTPUT : MQOO_INPUT_SHARED;
  Client client(argv[2], argv[3], options, log, random);
  if (mode == "produce") produce(client, random, std::string(argv[5]) + ".g" + argv[6] + ".");
  else if (mode == "consume") consume(client, random);
  else if (mode == "drain") drain(client);
  else return 2;
  return 0;
}
