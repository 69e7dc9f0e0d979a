// A process for the store's fault tests. It speaks the public calls, except for the commands that
// hold the shared area's writer lock, which reach the store itself:
//   store_worker produce QM Q COUNT TAG    puts persistent "TAG-i" under syncpoint, commits each;
//                                          prints "c TAG-i" once MQCMIT returned (COUNT 0: forever)
//   store_worker timed QM Q MS             the same for MS milliseconds; prints "n COMMITS FAILS"
//   store_worker consume QM Q WAIT_MS      gets under syncpoint and commits until the queue stays
//                                          empty WAIT_MS; prints "h BODY" once got, "g BODY" once
//                                          MQCMIT returned
//   store_worker grab QM Q WAIT_MS HOLD_MS connects (retrying while the queue manager is stopped),
//                                          gets under syncpoint, prints "held BODY", commits after
//                                          HOLD_MS and prints "commit RC"
//   store_worker connect QM MS             connects and disconnects again and again for MS ms
//   store_worker hold QM Q N               gets N messages under syncpoint, prints "held N", blocks
//   store_worker writer QM                 takes the writer lock, prints "locked", blocks
//   store_worker queue QM                  prints "queued", then waits for the writer lock
//   store_worker syncer QM                 becomes the syncer of a commit, prints "syncing", blocks
//   store_worker write QM MS END           holds the writer lock in a write transaction that takes
//                                          the units of work queued behind it: prints "locked",
//                                          waits MS ms, commits; END "die" kills it once the commit
//                                          is in, before it tells the units' makers, "drop" deletes
//                                          queue Q2 in the transaction; else (and after "drop") it
//                                          prints "committed"
//   store_worker unit QM Q N TAG GATE      puts persistent "TAG-0".."TAG-(N-1)" under syncpoint,
//                                          prints "ready", waits for the file GATE to exist, prints
//                                          "committing", commits, prints "c TAG"
// Exit 0 on success; a failed call prints "rc N" and exits 1.
#include "mqi/backends/sqlite/store.hpp"
#include "tests/mqi/store_calls.hpp"

#include <mqi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using storetest::put_and_commit;

MQLONG get(MQHCONN h, MQHOBJ o, int wait_ms, std::string& body) {
  return storetest::get_body(h, o, body, MQGMO_SYNCPOINT | MQGMO_WAIT, wait_ms);
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void fail(MQLONG rc) {
  say("rc " + std::to_string(rc));
  _exit(1);
}

MQHCONN connect(const char* qm, int retry_ms = 0) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry_ms);
  for (;;) {
    MQHCONN h;
    MQLONG cc, rc;
    MQCONN(qm, &h, &cc, &rc);
    if (cc != MQCC_FAILED) return h;
    if (rc != MQRC_Q_MGR_NOT_AVAILABLE || std::chrono::steady_clock::now() > until) fail(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

MQHOBJ open(MQHCONN h, const char* name, MQLONG options) {
  MQLONG rc = 0;
  MQHOBJ o = storetest::open_queue(h, name, options, &rc);
  if (o == MQHO_UNUSABLE_HOBJ) fail(rc);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  const char* qm = argv[2];
  using vxlink::mqi::sqlite::Store;
  if (cmd == "syncer") {
    try {
      Store store(qm);
      std::uint64_t seq = 0;
      {
        vxlink::mqi::sqlite::WriterLock lock(store.area());
        seq = store.area().commit_sequence();
      }
      store.area().sync_through(seq, [] {
        say("syncing");
        pause();
      });
    } catch (const vxlink::mqi::sqlite::StoreError& e) {
      fail(e.reason);
    }
    return 0;
  }
  if (cmd == "write" && argc == 5) {
    try {
      Store store(qm);
      store.set_connection_epoch(store.read_qmgr().epoch);
      const bool die = std::string(argv[4]) == "die";
      MQLONG rc = store.write(false, [&] {
        if (std::string(argv[4]) == "drop") {
          vxlink::mqi::sqlite::Query q = store.db().query("SELECT id FROM queues WHERE name = 'Q2'");
          if (!q->step()) return MQRC_UNKNOWN_OBJECT_NAME;
          vxlink::mqi::sqlite::drop_queue(store.db(), q->integer(0));
        }
        say("locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[3])));
        return MQRC_NONE;
      }, [&] {
        if (die) raise(SIGKILL);
      });
      if (rc != MQRC_NONE) fail(rc);
      say("committed");
    } catch (const vxlink::mqi::sqlite::StoreError& e) {
      fail(e.reason);
    }
    return 0;
  }
  if (cmd == "writer" || cmd == "queue") {
    try {
      Store store(qm);
      if (cmd == "queue") say("queued");
      store.area().lock();
      say("locked");
      pause();
    } catch (const vxlink::mqi::sqlite::StoreError& e) {
      fail(e.reason);
    }
    return 0;
  }
  if (argc < 4) return 2;
  const char* queue = argv[3];
  MQLONG cc, rc;
  if (cmd == "produce" && argc == 6) {
    MQHCONN h = connect(qm);
    MQHOBJ o = open(h, queue, MQOO_OUTPUT);
    long count = std::stol(argv[4]);
    for (long i = 0; count == 0 || i < count; ++i) {
      std::string body = std::string(argv[5]) + "-" + std::to_string(i);
      if (MQLONG r = put_and_commit(h, o, body)) fail(r);
      say("c " + body);
    }
    MQDISC(&h, &cc, &rc);
    return 0;
  }
  if (cmd == "unit" && argc == 7) {
    MQHCONN h = connect(qm);
    MQHOBJ o = open(h, queue, MQOO_OUTPUT);
    for (long i = 0; i < std::stol(argv[4]); ++i)
      if (MQLONG r = storetest::put_in_unit(h, o, std::string(argv[5]) + "-" + std::to_string(i))) fail(r);
    say("ready");
    while (access(argv[6], F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    say("committing");
    MQCMIT(h, &cc, &rc);
    if (cc == MQCC_FAILED) fail(rc);
    say(std::string("c ") + argv[5]);
    MQDISC(&h, &cc, &rc);
    return 0;
  }
  if (cmd == "timed" && argc == 5) {
    MQHCONN h = connect(qm);
    MQHOBJ o = open(h, queue, MQOO_OUTPUT);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(argv[4]));
    long commits = 0, fails = 0;
    while (std::chrono::steady_clock::now() < until) (put_and_commit(h, o, "timed") ? fails : commits)++;
    say("n " + std::to_string(commits) + " " + std::to_string(fails));
    MQDISC(&h, &cc, &rc);
    return fails != 0;
  }
  if (cmd == "consume" && argc == 5) {
    MQHCONN h = connect(qm);
    MQHOBJ o = open(h, queue, MQOO_INPUT_SHARED);
    std::string body;
    for (;;) {
      MQLONG r = get(h, o, std::stoi(argv[4]), body);
      if (r == MQRC_NO_MSG_AVAILABLE) break;
      if (r != MQRC_NONE) fail(r);
      say("h " + body);
      MQCMIT(h, &cc, &rc);
      if (cc == MQCC_FAILED) fail(rc);
      say("g " + body);
    }
    say("end");
    MQDISC(&h, &cc, &rc);
    return 0;
  }
  if (cmd == "connect") {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(argv[3]));
    while (std::chrono::steady_clock::now() < until) {
      MQHCONN h;
      MQCONN(qm, &h, &cc, &rc);
      if (cc != MQCC_FAILED) MQDISC(&h, &cc, &rc);
    }
    return 0;
  }
  if (cmd == "grab" && argc == 6) {
    MQHCONN h = connect(qm, 5000);
    MQHOBJ o = open(h, queue, MQOO_INPUT_SHARED);
    std::string body;
    if (MQLONG r = get(h, o, std::stoi(argv[4]), body)) fail(r);
    say("held " + body);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[5])));
    MQCMIT(h, &cc, &rc);
    say("commit " + std::to_string(rc));
    return 0;
  }
  if (cmd == "hold" && argc == 5) {
    MQHCONN h = connect(qm);
    MQHOBJ o = open(h, queue, MQOO_INPUT_SHARED);
    long n = std::stol(argv[4]);
    std::string body;
    for (long i = 0; i < n; ++i)
      if (MQLONG r = get(h, o, 0, body)) fail(r);
    say("held " + std::to_string(n));
    pause();
    return 0;
  }
  return 2;
}
