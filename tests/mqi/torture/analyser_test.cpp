// The torture analyser on small hand-made runs: each fault it must find, and the look-alikes of
// the faults that it must not count (in-doubt commits, held messages, reaped holders, stops,
// replaced shared files, concurrent commits, stopped holders).
#include "tests/mqi/torture/analyser.hpp"
#include "tests/mqi/torture/events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using namespace torture;

// Fractions matter here: ms(10.5) is 10,500,000 ns. The cast drops anything below a nanosecond.
constexpr Nanos ms(double t) { return static_cast<Nanos>(t * 1e6); }

// One worker of a hand-made run; times in milliseconds.
class Worker {
 public:
  Worker(Run& run, std::size_t index) : run_(run), index_(index) {}
  // Calling this again after worker() has connected at 0 records a later connection. The
  // replaced-file case does so at 28, after the replacement at 24, so that the next get is not on
  // a connection older than the new file.
  Worker& conn(double at) { return add({.act = Act::connect, .begin = ms(at), .end = ms(at + 0.1)}); }
  // The put lasts 0.1 ms and is persistent by default, which the syncer bound depends on, since it
  // covers persistent commits.
  Worker& put(double at, std::string body, int priority = 0, bool persistent = true) {
    return add({.act = Act::put, .begin = ms(at), .end = ms(at + 0.1), .priority = priority, .persistent = persistent,
                .body = std::move(body)});
  }
  // `backouts` is the BackoutCount this delivery reports, not a number of backouts to simulate, so
  // a case must pass the value that suits its earlier deliveries.
  Worker& get(double begin, double end, std::string body, int backouts = 0) {
    return add({.act = Act::get, .begin = ms(begin), .end = ms(end), .wait_ms = 1000, .backout_count = backouts,
                .persistent = true, .body = std::move(body)});
  }
  // Leaves the body empty, so a get recorded this way, such as the one returning 2195, delivers no
  // message.
  Worker& call(Act act, double begin, double end, std::int32_t reason) {
    return add({.act = act, .begin = ms(begin), .end = ms(end), .reason = reason});
  }
  // A record of its own with no length. Without a commit record after it, it stands for a worker
  // killed inside MQCMIT, whose outcome is in doubt.
  Worker& commit_begins(double at) { return call(Act::commit_begins, at, at, 0); }
  // Appends two records, the begin mark and then the result, as a commit that returned leaves
  // both.
  Worker& commit(double begin, double end, std::int32_t reason = 0) {
    return commit_begins(begin).call(Act::commit, begin, end, reason);
  }
  Worker& back(double begin, double end) { return call(Act::backout, begin, end, 0); }
  pid_t pid() const { return run_.processes[index_].pid; }

 private:
  // Records keep the order of the chained calls and nothing here sorts them, so a chain has to be
  // written in time order.
  Worker& add(Record r) {
    run_.processes[index_].records.push_back(std::move(r));
    return *this;
  }
  Run& run_;
  // An index stays right when worker() appends further processes to the run, where a pointer to
  // the element might not.
  std::size_t index_;
};

// A worker connected at 0 and reaped at `reaped` ms, killed or exited cleanly.
Worker worker(Run& run, Role role, double reaped = 100'000, bool killed = false, int exit_code = 0) {
  // Taken before the push, so it is the new process's own slot. It also makes the pid unique
  // within the run: the second worker is 101.
  const std::size_t index = run.processes.size();
  const char prefix = role == Role::producer ? 'p' : 'c';
  run.processes.push_back({.name = prefix + std::to_string(index),
                           .role = role,
                           .pid = static_cast<pid_t>(100 + index),
                           .reaped = ms(reaped),
                           .killed = killed,
                           .exit_code = exit_code});
  return Worker(run, index).conn(0);
}

// A producer that committed "A" at priority 9 and "B" at priority 0 by 12 ms.
void high_and_low(Run& run) { worker(run, Role::producer).put(10, "A", 9).put(10.5, "B", 0).commit(11, 12); }

struct Case {
  const char* name;
  std::function<void(Run&)> build;
  std::map<Fault, std::size_t> expected;  // none of every other kind
  // Left empty, no call is measured against a limit, so long calls in the other cases count for
  // nothing.
  Limits limits{};
};

// Many cases come in pairs that differ in one detail, a fault and its look-alike. As kinds not
// listed must count zero, a run has to be clean in all other respects: the order cases, for
// instance, still consume the message passed over, or it would also count as lost.
const Case kCases[] = {
    {"every committed message consumed once, highest priority first",
     [](Run& r) {
       high_and_low(r);
       worker(r, Role::consumer).get(20, 21, "A").commit(22, 23).get(30, 31, "B").commit(32, 33);
     },
     {}},
    {"lost: committed, never consumed", [](Run& r) { worker(r, Role::producer).put(10, "A").commit(11, 12); },
     {{Fault::lost, 1}}},
    {"a producer killed in MQCMIT loses nothing it never confirmed",
     [](Run& r) { worker(r, Role::producer, 12, true).put(10, "A").commit_begins(11); }, {}},
    {"committed twice",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       worker(r, Role::consumer).get(20, 21, "A").commit(22, 23);
       // BackoutCount 0 is right here, because the earlier delivery ended in a commit; a repeated
       // body alone does not call for a higher count.
       worker(r, Role::consumer).get(30, 31, "A").commit(32, 33);
     },
     {{Fault::committed_twice, 1}}},
    {"phantom: put by nobody", [](Run& r) { worker(r, Role::consumer).get(20, 21, "Z").commit(22, 23); },
     {{Fault::phantom, 1}}},
    {"phantom: its unit's MQCMIT returned 2009",
     [](Run& r) {
       // The producer lived to see the failure, so the unit counts as not committed, unlike one
       // whose producer was killed in the call.
       worker(r, Role::producer).put(10, "A").commit(11, 12, 2009);
       worker(r, Role::consumer).get(20, 21, "A").commit(22, 23);
     },
     {{Fault::phantom, 1}}},
    {"phantom: delivered before its unit's MQCMIT began",
     [](Run& r) {
       // The commit does return 0, so the times alone make the phantom: the get ended at 21 and
       // MQCMIT began at 50.
       worker(r, Role::producer).put(10, "A").commit(50, 51);
       worker(r, Role::consumer).get(20, 21, "A").commit(22, 23);
     },
     {{Fault::phantom, 1}}},
    {"a message of a producer killed in MQCMIT may be delivered",
     [](Run& r) {
       worker(r, Role::producer, 12, true).put(10, "A").commit_begins(11);
       worker(r, Role::consumer).get(20, 21, "A").commit(22, 23);
     },
     {}},
    {"BackoutCount not moved by MQBACK",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       worker(r, Role::consumer).get(20, 21, "A").back(21, 22).get(30, 31, "A").commit(32, 33);
     },
     {{Fault::backout_too_low, 1}}},
    {"BackoutCount moved by MQBACK",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       worker(r, Role::consumer).get(20, 21, "A").back(21, 22).get(30, 31, "A", 1).commit(32, 33);
     },
     {}},
    {"deliveries follow their gets' ends: a waiting get may begin before the message was put",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       // This get began first, at 5, but delivered at 30, after the other consumer's at 21. By
       // their ends the counts run 0, 1, 2; sorted by begin they would run 1, 0, 2 and show a
       // false fault.
       worker(r, Role::consumer).get(5, 30, "A", 1).back(31, 32);
       worker(r, Role::consumer).get(20, 21, "A").back(22, 23).get(40, 41, "A", 2).commit(42, 43);
     },
     {}},
    {"BackoutCount not moved after its consumer was killed",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       worker(r, Role::consumer, 25, true).get(20, 21, "A");
       worker(r, Role::consumer).get(30, 31, "A").commit(32, 33);
     },
     {{Fault::backout_too_low, 1}}},
    {"BackoutCount not moved across a replaced shared file is apart, by design",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(11, 12);
       // The delivery at 21 held its lock when the file was replaced at 24, and its commit then
       // failed. The repeated count of 0 therefore goes to the separate kind and not to
       // backout_too_low.
       worker(r, Role::consumer).get(20, 21, "A").commit(26, 27, 2009);
       r.faults.replacements.push_back({ms(24), ms(24.1)});
       worker(r, Role::consumer).conn(28).get(30, 31, "A").commit(32, 33);
     },
     {{Fault::backout_after_replaced_file, 1}}},
    {"order: passed over a free message of higher priority",
     [](Run& r) {
       high_and_low(r);
       worker(r, Role::consumer).get(20, 21, "B").commit(22, 23).get(30, 31, "A").commit(32, 33);
     },
     {{Fault::priority_order, 1}}},
    {"order: a message held by another consumer is not passed over",
     [](Run& r) {
       high_and_low(r);
       // A is held from 15 until its commit returns at 41, which covers the whole get of B from 20
       // to 21.
       worker(r, Role::consumer).get(15, 16, "A").commit(40, 41);
       worker(r, Role::consumer).get(20, 21, "B").commit(22, 23);
     },
     {}},
    {"order: the lock of a reaped consumer holds nothing",
     [](Run& r) {
       high_and_low(r);
       // The hold ends with the reaping at 18, so A is free when the get of B begins at 20. The
       // later delivery of A reports 1, which keeps backout_too_low at zero.
       worker(r, Role::consumer, 18, true).get(15, 16, "A");
       worker(r, Role::consumer).get(20, 21, "B").commit(22, 23).get(30, 31, "A", 1).commit(32, 33);
     },
     {{Fault::priority_order, 1}}},
    {"order: passed over an earlier arrival of the same priority",
     [](Run& r) {
       // A's commit returned at 11, before B's began at 20, which is what puts A ahead at equal
       // priority.
       worker(r, Role::producer).put(10, "A", 5).commit(10, 11).put(19, "B", 5).commit(20, 21);
       worker(r, Role::consumer).get(30, 31, "B").commit(32, 33).get(40, 41, "A").commit(42, 43);
     },
     {{Fault::arrival_order, 1}}},
    {"order: within one unit of work, in put order",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A", 5).put(10.5, "B", 5).commit(11, 12);
       worker(r, Role::consumer).get(30, 31, "B").commit(32, 33).get(40, 41, "A").commit(42, 43);
     },
     {{Fault::arrival_order, 1}}},
    {"order: units whose commits overlapped have no order",
     [](Run& r) {
       // A's commit returned at 30, after B's had begun at 20, so neither message is ahead of the
       // other.
       worker(r, Role::producer).put(9, "A", 5).commit(10, 30);
       worker(r, Role::producer).put(19, "B", 5).commit(20, 40);
       worker(r, Role::consumer).get(50, 51, "B").commit(52, 53).get(60, 61, "A").commit(62, 63);
     },
     {}},
    {"order: a get overlapping a stop and start is not checked",
     [](Run& r) {
       high_and_low(r);
       // The gets are those of the priority_order case; the stop from 19 to 25 overlaps the first
       // and takes it out of the check.
       r.faults.stops.push_back({ms(19), ms(25)});
       worker(r, Role::consumer).get(20, 21, "B").commit(26, 27).get(30, 31, "A").commit(32, 33);
     },
     {}},
    {"order: a gap a BackoutCount shows held by a delivery no log tells of",
     [](Run& r) {
       high_and_low(r);
       // A's first logged delivery already reports 1, so an unlogged one must have held it,
       // perhaps during the get of B. That doubt is enough not to count a fault.
       worker(r, Role::consumer).get(20, 21, "B").commit(22, 23).get(30, 31, "A", 1).commit(32, 33);
     },
     {}},
    {"2195 from any call",
     [](Run& r) {
       worker(r, Role::consumer).call(Act::get, 20, 21, 2195);
     },
     {{Fault::unexpected_error, 1}}},
    {"a worker that ended by itself", [](Run& r) { worker(r, Role::consumer, 50, false, 1); },
     {{Fault::worker_died, 1}}},
    {"stall limit: a long call with no stopped writer-lock holder",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(100, 1600);
       worker(r, Role::consumer).get(2000, 2001, "A").commit(2002, 2003);
     },
     {{Fault::over_stall_limit, 1}},
     {.stall_limit = ms(1000)}},
    {"stall limit: a long call past a stopped writer-lock holder",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(100, 1600);
       const pid_t holder = worker(r, Role::consumer).get(2000, 2001, "A").commit(2002, 2003).pid();
       // The holder was stopped from 90 to 1590, so of the 1500 ms commit just the last 10 ms fall
       // outside the stall, well under the limit.
       r.faults.stalls.push_back({{ms(90), ms(1590)}, holder, Holder::writer, true});
     },
     {},
     {.stall_limit = ms(1000)}},
    {"syncer bound: a persistent commit waiting out a stopped syncer",
     [](Run& r) {
       worker(r, Role::producer).put(10, "A").commit(100, 700);
       const pid_t syncer = worker(r, Role::consumer).get(2000, 2001, "A").commit(2002, 2003).pid();
       // Here the stall is no excuse: the commit took 600 ms against a bound of 200 because it
       // waited for the syncer to resume at 690.
       r.faults.stalls.push_back({{ms(50), ms(690)}, syncer, Holder::syncer, true});
     },
     {{Fault::over_syncer_bound, 1}},
     {.syncer_bound = ms(200)}},
};

TEST(TortureAnalyser, FindsEachFaultAndNoLookAlike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    torture::Run run;
    c.build(run);
    const Report report = analyse(run, c.limits);
    bool fails = false;
    // Goes through all kinds, not just those expected, so a false finding of another kind fails
    // the case too. The cast needs Fault's values to run from 0 without gaps.
    for (std::size_t k = 0; k < kFaultKinds; ++k) {
      const auto fault = static_cast<Fault>(k);
      const auto it = c.expected.find(fault);
      const std::size_t expected = it == c.expected.end() ? 0 : it->second;
      // A kind can be expected and still not fail a run; fault_fails decides, and report.failed()
      // must agree with it below.
      fails = fails || (expected > 0 && fault_fails(fault));
      std::string examples;
      for (const std::string& e : report.findings[k].examples) examples += "\n  " + e;
      EXPECT_EQ(report.count(fault), expected) << fault_name(fault) << examples;
    }
    EXPECT_EQ(report.failed(), fails);
  }
}

// The lines are what the workers and the controller hand the analyser: they must read back as
// written, and a line cut by a kill must be refused rather than misread.
TEST(TortureAnalyser, LogLinesReadBackAndCutLinesAreRefused) {
  const Record got{.act = Act::get, .begin = 12, .end = 34, .reason = 0, .wait_ms = 1000, .backout_count = 2,
                   .priority = 9, .persistent = true, .body = "p1.g7.42"};
  const std::string line = format_record(got);
  const std::optional<Record> back = parse_record(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(format_record(*back), line);
  EXPECT_FALSE(parse_record(line.substr(0, line.size() / 2)));
  // 2033 means no message was available. The empty body must read back as empty and not be refused
  // as a cut line.
  const std::optional<Record> none = parse_record(format_record({.act = Act::get, .reason = 2033}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->body.empty());

  const Event stall{.kind = EventKind::stall, .begin = 5, .end = 9, .pid = 321, .value = 1, .word = "syncer"};
  const std::string event_line = format_event(stall);
  const std::optional<Event> event = parse_event(event_line);
  ASSERT_TRUE(event);
  EXPECT_EQ(format_event(*event), event_line);
  // Eight characters end well inside the line, as when a writer is killed partway through.
  EXPECT_FALSE(parse_event(event_line.substr(0, 8)));
}

}  // namespace
