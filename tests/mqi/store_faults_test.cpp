// The embedded queue manager under faults, with real processes: writers killed while queued or
// holding the writer lock, a stalled holder, fairness between writers, stops racing connects, a
// stop killed half-way, a replaced shared file, a full disk, killed creates, and producers and
// consumers killed at random. Counts of rounds and kills scale with MQI_FAULT_SCALE (never to
// zero), so that a slow machine can run fewer.
#include "tests/mqi/store_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using storetest::StoreFaults;
using storetest::scaled;
using storetest::Clock;
using vxlink::testing::Background;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The old rule presumed a stuck ticket dead after two seconds, one ticket at a time; the bound
// below only tells "at once" from that, on a loaded machine.
constexpr double kAtOnce = 5.0;

struct FileCloser {
  int fd;
  explicit FileCloser(int f) : fd(f) {}
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

TEST_F(StoreFaults, WritersKilledWhileQueuedOrHoldingAreSkippedAtOnce) {
  auto holder = worker({"writer", qm_});
  ASSERT_EQ(holder->read_line(), "locked");
  std::vector<std::unique_ptr<Background>> queued;
  for (int i = 0; i < 16; ++i) {
    queued.push_back(worker({"queue", qm_}));
    ASSERT_EQ(queued.back()->read_line(), "queued");
  }
  std::this_thread::sleep_for(200ms);  // into the queue behind the holder
  for (auto& q : queued) q->signal(SIGKILL);
  for (auto& q : queued) q->wait();
  holder->signal(SIGKILL);
  holder->wait();
  EXPECT_LT(timed_put("after"), kAtOnce) << "sixteen dead tickets and a dead holder";
  auto again = worker({"writer", qm_});
  ASSERT_EQ(again->read_line(), "locked");
  again->signal(SIGKILL);
  again->wait();
  EXPECT_LT(timed_put("after2"), kAtOnce) << "a holder killed alone";
  EXPECT_EQ(drain(), (std::vector<std::string>{"after", "after2"}));
}

// The writer lock is exact: a stalled holder keeps it (no commit returns past it), a dead one is
// replaced at once.
TEST_F(StoreFaults, StalledWriterIsWaitedForAndADeadOneReplacedAtOnce) {
  auto holder = worker({"writer", qm_});
  ASSERT_EQ(holder->read_line(), "locked");
  holder->signal(SIGSTOP);
  auto producer = worker({"produce", qm_, "Q1", "1", "S"});
  EXPECT_EQ(producer->read_line(2500ms), "") << "nothing overtakes a stalled holder";
  holder->signal(SIGKILL);
  holder->wait();
  auto start = Clock::now();
  EXPECT_EQ(producer->read_line(10s), "c S-0");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kAtOnce);
  EXPECT_EQ(producer->wait().exitCode, 0);
}

// A sync is not a lock: durable commits go on past a stalled syncer, each after a short bound,
// and while it is still stopped.
TEST_F(StoreFaults, StalledSyncerHoldsNoCommit) {
  auto syncer = worker({"syncer", qm_});
  ASSERT_EQ(syncer->read_line(), "syncing");
  syncer->signal(SIGSTOP);
  auto producer = worker({"produce", qm_, "Q1", "3", "S"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(producer->read_line(10s), "c S-" + std::to_string(i));
  EXPECT_EQ(producer->wait().exitCode, 0);
  syncer->signal(SIGKILL);
  syncer->wait();
  EXPECT_EQ(drain(), (std::vector<std::string>{"S-0", "S-1", "S-2"}));
}

TEST_F(StoreFaults, FourWritersAreServedInTurnAndNoneMeetsBusy) {
  std::vector<std::unique_ptr<Background>> writers;
  for (int i = 0; i < 4; ++i) writers.push_back(worker({"timed", qm_, "Q1", "1500"}));
  std::vector<long> commits;
  for (auto& w : writers) {
    long n = 0, fails = -1;
    std::string line = w->read_line(20s);
    ASSERT_EQ(std::sscanf(line.c_str(), "n %ld %ld", &n, &fails), 2) << line;
    EXPECT_EQ(fails, 0);
    commits.push_back(n);
  }
  long total = 0;
  for (long n : commits) total += n;
  for (long n : commits) EXPECT_GE(n, total * 15 / 100) << "a fair share of " << total;
}

// A holder and a waiting consumer connected before the stop, and connects racing it: neither of
// the two may commit the message after the stop, however the connects fall.
TEST_F(StoreFaults, StopRacingConnectsNeverDeliversAMessageTwice) {
  std::mt19937 random(7);
  const int rounds = scaled(12);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string body = "R" + std::to_string(round);
    put_one(body);
    auto holder = worker({"grab", qm_, "Q1", "1000", "150"});
    ASSERT_EQ(holder->read_line(), "held " + body);
    auto waiter = worker({"grab", qm_, "Q1", "300", "0"});
    std::vector<std::unique_ptr<Background>> connectors;
    for (int i = 0; i < 6; ++i) connectors.push_back(worker({"connect", qm_, "120"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 40));
    ASSERT_EQ(backend_->stop_qmgr(qm_), MQRC_NONE);
    for (auto& c : connectors) c->wait(30s);
    std::string outs = holder->wait(30s).out + waiter->wait(30s).out;
    ASSERT_EQ(backend_->start_qmgr(qm_), MQRC_NONE);
    int committed = 0;
    for (std::size_t at = 0; (at = outs.find("commit 0\n", at)) != std::string::npos; ++at) ++committed;
    std::vector<std::string> left = drain();
    EXPECT_EQ(committed + std::count(left.begin(), left.end(), body), 1)
        << "taken by a commit that succeeded, or still there: exactly one\n" << outs;
    EXPECT_EQ(left.size(), static_cast<std::size_t>(std::count(left.begin(), left.end(), body)));
  }
}

TEST_F(StoreFaults, StopKilledAfterItsCommitIsFinishedByTheNextStart) {
  put_one("K");
  MQHCONN early = connect();
  MQHOBJ in = open(early, MQOO_INPUT_SHARED);
  std::string body;
  ASSERT_EQ(get(early, in, body, MQGMO_SYNCPOINT), MQRC_NONE);
  {
    // What a stop killed between its database commit and its shared half leaves behind.
    vxlink::mqi::sqlite::Store store(qm_);
    ASSERT_EQ(store.write(true, [&] {
      store.db().exec("UPDATE qmgr SET running = 0, epoch = epoch + 1; DELETE FROM conns;");
      return MQRC_NONE;
    }), MQRC_NONE);
  }
  MQLONG reason = 0;
  connect(&reason);
  EXPECT_EQ(reason, MQRC_Q_MGR_NOT_AVAILABLE);
  ASSERT_EQ(backend_->start_qmgr(qm_), MQRC_NONE);
  MQHCONN late = connect();
  MQHOBJ in2 = open(late, MQOO_INPUT_SHARED);
  ASSERT_EQ(get(late, in2, body, MQGMO_SYNCPOINT), MQRC_NONE) << "the old lock went with the stop";
  EXPECT_EQ(body, "K");
  MQLONG cc, rc;
  MQCMIT(late, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  MQCMIT(early, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CONNECTION_BROKEN) << "the connection from before the stop cannot commit it";
  MQDISC(&early, &cc, &rc);
  MQDISC(&late, &cc, &rc);
}

TEST_F(StoreFaults, ReplacedSharedFileBreaksTheConnectionsMadeBefore) {
  struct Way {
    const char* name;
    void (*replace)(const std::string& path);
  } ways[] = {
      {"deleted", [](const std::string& p) { fs::remove(p); }},
      {"replaced by a copy", [](const std::string& p) {
         fs::copy_file(p, p + ".copy");
         fs::rename(p + ".copy", p);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    put_one("M");
    MQHCONN early = connect();
    MQHOBJ in = open(early, MQOO_INPUT_SHARED);
    std::string body;
    ASSERT_EQ(get(early, in, body, MQGMO_SYNCPOINT), MQRC_NONE);
    way.replace(dir() + "/qmgr.sync");
    MQHCONN late = connect();
    MQHOBJ in2 = open(late, MQOO_INPUT_SHARED);
    ASSERT_EQ(get(late, in2, body, MQGMO_SYNCPOINT), MQRC_NONE) << "the new file starts clean";
    MQLONG cc, rc;
    MQCMIT(late, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
    MQCMIT(early, &cc, &rc);
    EXPECT_EQ(rc, MQRC_CONNECTION_BROKEN);
    EXPECT_EQ(get(early, in, body, MQGMO_NO_SYNCPOINT), MQRC_CONNECTION_BROKEN);
    MQDISC(&early, &cc, &rc);
    MQDISC(&late, &cc, &rc);
    EXPECT_TRUE(drain().empty());
  }
}

TEST_F(StoreFaults, SharedFileIsAllocatedInFullAndAFullDiskGivesResourceProblem) {
  const std::string sync = dir() + "/qmgr.sync";
  struct stat st {};
  ASSERT_EQ(stat(sync.c_str(), &st), 0);
  EXPECT_GE(static_cast<off_t>(st.st_blocks) * 512, st.st_size) << "no hole to fault on a full disk";
  for (int i = 0; i < 600; ++i) put_one(std::string("H").append(std::to_string(i)));
  auto holder = worker({"hold", qm_, "Q1", "600"});
  EXPECT_EQ(holder->read_line(20s), "held 600");
  holder->signal(SIGKILL);
  holder->wait();
  // A disk that cannot take a new shared file or a new queue manager: 2102, no signal, nothing
  // half made. The file-size limit stands for the full disk.
  fs::remove(sync);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    MQHCONN h;
    MQLONG cc, rc;
    MQCONN(qm_.c_str(), &h, &cc, &rc);
    MQLONG made = backend_->create_qmgr("FULL");
    _exit(rc == MQRC_RESOURCE_PROBLEM && made == MQRC_RESOURCE_PROBLEM ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  for (const auto& entry : fs::directory_iterator(root_)) EXPECT_EQ(entry.path().filename(), qm_);
  EXPECT_EQ(drain().size(), 600u) << "every message there after the full disk";
}

// A disk that fills under a producer: each failed call gives 2102 with one line that says why,
// and the queue manager's state is still told, a dead connection swept. The file-size limit, for
// this process alone, stands for the full disk.
TEST_F(StoreFaults, FullDiskGivesOneLinePerFailureAndTheStateIsStillTold) {
  MQHCONN h = connect();
  MQHOBJ o = open(h, MQOO_OUTPUT);
  auto dead = worker({"hold", qm_, "Q1", "0"});
  ASSERT_EQ(dead->read_line(), "held 0");
  dead->signal(SIGKILL);
  dead->wait();
  int failures = 0;
  MQLONG told = -1;
  const std::string errors = root_ + "/errors";
  {
    unsetenv("MQI_QUIET");
    const int saved = dup(2);
    FileCloser file(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    dup2(file.fd, 2);
    signal(SIGXFSZ, SIG_IGN);
    struct stat st {};
    stat((dir() + "/qmgr.db-wal").c_str(), &st);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(st.st_size) + 256 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string body(16 * 1024, 'x');
    for (int i = 0; i < 200 && failures < 3; ++i)
      if (MQLONG rc = put(h, o, body); rc != MQRC_NONE) failures += rc == MQRC_RESOURCE_PROBLEM ? 1 : 100;
    vxlink::mqi::QmgrState state;
    told = backend_->qmgr_state(qm_, state);
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
    dup2(saved, 2);
    ::close(saved);
    setenv("MQI_QUIET", "1", 1);
  }
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(told, MQRC_NONE);
  std::ifstream in(errors);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), 3u) << "one for each failed put: " << ::testing::PrintToString(lines);
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("mqi: ")) << line;
  MQLONG cc, rc;
  MQDISC(&h, &cc, &rc);
}

TEST_F(StoreFaults, KilledCreateLeavesEitherNothingOrAWholeQueueManager) {
  std::mt19937 random(11);
  const int kills = scaled(20);
  int whole = 0;
  for (int i = 0; i < kills; ++i) {
    pid_t child = fork();
    if (child == 0) _exit(backend_->create_qmgr("KC") == MQRC_NONE ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (fs::exists(root_ + "/KC")) {
      ++whole;
      std::unique_ptr<vxlink::mqi::Session> s;
      EXPECT_EQ(backend_->connect("KC", s), MQRC_NONE) << "a queue manager under its name is whole";
      if (s) s->disconnect();
      EXPECT_EQ(backend_->remove_qmgr("KC"), MQRC_NONE);
    }
  }
  EXPECT_EQ(backend_->create_qmgr("KC"), MQRC_NONE);
  for (const auto& entry : fs::directory_iterator(root_)) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == qm_ || name == "KC") << name << " left behind (" << whole << " creates finished)";
  }
}

TEST_F(StoreFaults, HalfMadeDirectoryOfAnOlderCreateCanBeDeleted) {
  struct Row {
    const char* name;
    const char* sql;  // run on qmgr.db; nullptr: an empty file
    MQLONG reason;    // of the delete
  } rows[] = {
      {"empty database file", nullptr, MQRC_NONE},
      {"schema without the queue-manager row",
       "CREATE TABLE qmgr(id INTEGER PRIMARY KEY, magic TEXT, format INTEGER, name TEXT, running INTEGER, "
       "epoch INTEGER); CREATE TABLE queues(id INTEGER PRIMARY KEY);",
       MQRC_NONE},
      {"another application's database", "CREATE TABLE accounts(id INTEGER);", MQRC_OBJECT_DAMAGED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string half = root_ + "/HM";
    fs::remove_all(half);
    fs::create_directory(half);
    {
      vxlink::mqi::sqlite::Database db(half + "/qmgr.db", true);
      if (row.sql) db.exec(row.sql);
    }
    EXPECT_EQ(backend_->remove_qmgr("HM"), row.reason);
    EXPECT_EQ(fs::exists(half), row.reason != MQRC_NONE) << "kept only when foreign";
  }
}

// Producers and consumers killed at random: every message whose MQCMIT returned is delivered
// exactly once, except that a consumer killed between its commit and its report may take the one
// message it was holding.
TEST_F(StoreFaults, ProducersAndConsumersKilledAtRandomLoseAndDuplicateNothing) {
  std::mt19937 random(13);
  const int kills = scaled(40);
  struct Slot {
    bool producer;
    std::unique_ptr<Background> process;
    std::string held;  // got, not yet reported committed
  };
  std::vector<Slot> slots;
  int generation = 0;
  auto start = [&](Slot& s, int index) {
    s.held.clear();
    s.process = s.producer ? worker({"produce", qm_, "Q1", "0", "P" + std::to_string(index) + "." + std::to_string(generation++)})
                           : worker({"consume", qm_, "Q1", "600000"});
  };
  for (int i = 0; i < 8; ++i) {
    slots.push_back({i < 4, nullptr, {}});
    start(slots.back(), i);
  }
  std::set<std::string> committed, in_doubt;
  std::map<std::string, int> taken;
  auto take_line = [&](Slot& s, const std::string& line) {
    if (line.starts_with("c ")) committed.insert(line.substr(2));
    if (line.starts_with("h ")) s.held = line.substr(2);
    if (line.starts_with("g ")) {
      ++taken[line.substr(2)];
      s.held.clear();
    }
  };
  auto reap = [&](Slot& s) {
    auto rest = s.process->wait(30s);
    for (std::size_t at = 0, nl; (nl = rest.out.find('\n', at)) != std::string::npos; at = nl + 1)
      take_line(s, rest.out.substr(at, nl - at));
    if (!s.held.empty()) in_doubt.insert(s.held);
  };
  for (int k = 0; k < kills; ++k) {
    auto until = Clock::now() + std::chrono::milliseconds(30 + random() % 120);
    while (Clock::now() < until)
      for (Slot& s : slots) take_line(s, s.process->read_line(1ms));
    Slot& victim = slots[random() % slots.size()];
    victim.process->signal(SIGKILL);
    reap(victim);
    start(victim, static_cast<int>(&victim - slots.data()));
  }
  // Everybody killed at once, with messages left on the queue for the count below.
  for (Slot& s : slots) s.process->signal(SIGKILL);
  for (Slot& s : slots) reap(s);
  // The depth kept across the kills counts exactly what is left.
  MQLONG depth = -1;
  {
    std::unique_ptr<vxlink::mqi::Session> s;
    ASSERT_EQ(backend_->connect(qm_, s), MQRC_NONE);
    std::vector<vxlink::mqi::QueueStatus> status;
    ASSERT_EQ(s->inquire("Q1", MQQT_LOCAL, status), MQRC_NONE);
    depth = status.at(0).current_depth;
    s->disconnect();
  }
  std::vector<std::string> left = drain();
  EXPECT_EQ(depth, static_cast<MQLONG>(left.size()));
  for (const std::string& body : left) ++taken[body];
  for (const auto& [body, times] : taken) {
    EXPECT_EQ(times, 1) << body << " delivered " << times << " times";
    EXPECT_TRUE(body.starts_with("P")) << body;
  }
  std::size_t lost = 0;
  for (const std::string& body : committed)
    if (!taken.count(body) && !in_doubt.count(body)) ++lost;
  EXPECT_EQ(lost, 0u) << "of " << committed.size() << " committed";
  EXPECT_GT(committed.size(), 0u);
  std::printf("kills survived: %d (and 8 at the end), messages committed: %zu, delivered: %zu, left: %zu\n", kills,
              committed.size(), taken.size(), left.size());
}

}  // namespace
