/*
 * Disturbs a running test on two timetables that share one random generator. The caller asks
 * next_due() when to come back and then calls step(). Kills follow their own clock and go on
 * during the other faults, while stops, stalls and replacements go through state_, which lets a
 * new one begin only from idle. A stop or stall stays in progress between calls until until_ has
 * passed, so a run has to end with finish(), or a worker could stay suspended and the queue
 * manager down.
 */
#include "tests/mqi/torture/faults.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace torture {
namespace {

constexpr Nanos kSecond = 1000 * kMs;
// Indexed by Rate, so kept in the order of that enum.
constexpr const char* kRateNames[] = {"fast", "slow", "burst"};

std::string holder_name(Holder h) { return h == Holder::writer ? "writer" : "syncer"; }
Holder other(Holder h) { return h == Holder::writer ? Holder::syncer : Holder::writer; }

}  // namespace

FaultInjector::FaultInjector(vxlink::mqi::Backend& backend, std::string qmgr, WorkerPool& pool,
                             const AppendLog& events, Nanos start, Nanos length, std::uint64_t seed)
    : backend_(backend),
      qmgr_(std::move(qmgr)),
      pool_(pool),
      events_(events),
      start_(start),
      cycle_(std::clamp(length, kSecond, 30 * kSecond)),
      random_(seed) {
  // The first times count from start: a run shorter than 2 s is over before a stop can fall due,
  // and one shorter than 3 s before a replacement can.
  next_kill_ = start + kill_gap(Rate::fast);
  next_stall_ = start + uniform(500 * kMs, 1500 * kMs);
  next_stop_ = start + uniform(2 * kSecond, 4 * kSecond);
  next_replace_ = start + uniform(3 * kSecond, 6 * kSecond);
}

void FaultInjector::log(const Event& event) const { events_.write(format_event(event)); }

Nanos FaultInjector::uniform(Nanos low, Nanos high) {
  // Both bounds are included: uniform(2, 4) takes the remainder by 3 and gives 2, 3 or 4. high
  // must not be below low, as high == low - 1 would divide by zero.
  return low + static_cast<Nanos>(random_() % static_cast<std::uint64_t>(high - low + 1));
}

FaultInjector::Rate FaultInjector::rate_at(Nanos now) const {
  // cycle_ is the length of the run held between 1 and 30 s. In a cycle of 30 s, offsets below 9 s
  // are fast, those below 24 s slow and the rest burst; a run of 60 s goes through this twice.
  const Nanos offset = (now - start_) % cycle_;
  if (offset < cycle_ * 3 / 10) return Rate::fast;
  return offset < cycle_ * 8 / 10 ? Rate::slow : Rate::burst;
}

// The time to the next kill, or for bursts to the next burst.
Nanos FaultInjector::kill_gap(Rate rate) {
  switch (rate) {
    case Rate::fast: return uniform(10 * kMs, 350 * kMs);
    case Rate::slow: return uniform(1000 * kMs, 3500 * kMs);
    case Rate::burst: return uniform(400 * kMs, 1200 * kMs);
  }
  return kSecond;
}

void FaultInjector::step(Nanos now) {
  // Kills go first, while now is fresh: exclusive may spend 200 ms and more looking for a holder
  // to stop.
  kills(now);
  exclusive(now);
}

Nanos FaultInjector::next_due() const {
  // During a stop or a stall only its end counts. The other three times may already have passed
  // and wait until the state is idle again.
  const Nanos exclusive_due = state_ != State::idle ? until_ : std::min({next_stop_, next_stall_, next_replace_});
  return std::min(next_kill_, exclusive_due);
}

void FaultInjector::kills(Nanos now) {
  const Rate rate = rate_at(now);
  // A gap drawn at the old rate is dropped along with the rest of a burst, or a slow gap of up to
  // 3.5 s would eat into the phase that follows.
  if (rate != rate_) {
    rate_ = rate;
    burst_left_ = 0;
    next_kill_ = now + kill_gap(rate);
  }
  if (now < next_kill_) return;
  if (rate == Rate::burst && burst_left_ == 0) {
    burst_left_ = 2 + static_cast<int>(random_() % 2);
    log({.kind = EventKind::burst, .begin = now, .end = now, .value = burst_left_});
  }
  // When pick finds no victim nothing is sent, yet the turn still counts towards the burst and the
  // next one is scheduled.
  if (const pid_t victim = pool_.pick(random_, stalled_); victim != 0)
    pool_.kill(victim, kRateNames[static_cast<int>(rate)]);
  // With burst_left_ at 3, the first two kills leave 2 and 1 and are followed by gaps of 0.5-3 ms;
  // the third leaves 0, and the gap to the next burst is drawn.
  if (burst_left_ > 0 && --burst_left_ > 0) next_kill_ = now + uniform(kMs / 2, 3 * kMs);
  else next_kill_ = now + kill_gap(rate);
}

void FaultInjector::exclusive(Nanos now) {
  // A fault that ends here leaves the state idle, so another one already due can begin in the same
  // call. A start that failed keeps it stopped, and the check for idle returns.
  if (state_ == State::stopped && now >= until_) start();
  if (state_ == State::stalled && now >= until_) resume();
  if (state_ != State::idle) return;
  const Nanos due = std::min({next_stop_, next_stall_, next_replace_});
  if (now < due) return;
  if (due == next_stop_) {
    stop(now);
  } else if (due == next_stall_) {
    if (stall(stall_holder_)) {
      state_ = State::stalled;
      until_ = now_ns() + uniform(kShortestStall, 1500 * kMs);
    } else {
      // With no holder caught, the other kind gets the next turn, so a lock that is seldom held
      // cannot occupy the schedule.
      stall_holder_ = other(stall_holder_);
      next_stall_ = now_ns() + uniform(1500 * kMs, 3 * kSecond);
    }
  } else {
    replace(deleting_);
    deleting_ = !deleting_;
    next_replace_ = now_ns() + uniform(6 * kSecond, 12 * kSecond);
  }
}

void FaultInjector::stop(Nanos now) {
  Event e{.kind = EventKind::stop, .begin = now};
  e.value = backend_.stop_qmgr(qmgr_);
  e.end = now_ns();
  log(e);
  state_ = State::stopped;
  until_ = e.end + uniform(50 * kMs, 300 * kMs);
}

void FaultInjector::start() {
  Event e{.kind = EventKind::start, .begin = now_ns()};
  e.value = backend_.start_qmgr(qmgr_);
  e.end = now_ns();
  log(e);
  // Either reason ends the stop. After any other the state stays stopped, and next_due() returns
  // until_ for the next try unless a kill comes sooner.
  if (e.value != MQRC_NONE && e.value != MQRCCF_OBJECT_ALREADY_EXISTS) {
    until_ = e.end + 10 * kMs;  // tried again in a moment
    return;
  }
  state_ = State::idle;
  next_stop_ = e.end + uniform(4 * kSecond, 8 * kSecond);
}

pid_t FaultInjector::holder_pid(Holder holder) {
  if (!store_) {
    try {
      store_.emplace(qmgr_);
    } catch (...) {  // StoreError or worse: no holder known this time
      return 0;
    }
  }
  const auto h = store_->area().holders();
  return holder == Holder::writer ? h.writer : h.syncer;
}

// Holds last microseconds: a process seen holding may be done before its SIGSTOP lands, so it is
// checked again once stopped, and let go at once when it no longer holds.
bool FaultInjector::stall(Holder holder) {
  constexpr int kTries = 40;
  const Nanos give_up = now_ns() + 200 * kMs;
  // Only a SIGSTOP counts as a try; rounds that find no holder in the pool are bounded by the 200
  // ms alone.
  for (int tries = 0; tries < kTries && now_ns() < give_up;) {
    pool_.reap();
    const pid_t pid = holder_pid(holder);
    if (pid == 0 || !pool_.owns(pid)) {
      pause_us(20);
      continue;
    }
    ++tries;
    const Nanos begin = now_ns();
    ::kill(pid, SIGSTOP);
    if (pool_.wait_stopped(pid, 500 * kMs) && holder_pid(holder) == pid) {
      stalled_ = pid;
      stalled_since_ = begin;
      stall_holder_ = holder;
      return true;
    }
    ::kill(pid, SIGCONT);
    log({.kind = EventKind::stall, .begin = begin, .end = now_ns(), .pid = pid, .value = 0, .word = holder_name(holder)});
    pause_us(50 + static_cast<long>(random_() % 250));
  }
  return false;
}

void FaultInjector::resume() {
  ::kill(stalled_, SIGCONT);
  // Logged when the stall is over, since one event carries both times: its line comes after events
  // logged meanwhile, although its begin is earlier.
  log({.kind = EventKind::stall,
       .begin = stalled_since_,
       .end = now_ns(),
       .pid = stalled_,
       .value = 1,
       .word = holder_name(stall_holder_)});
  stalled_ = 0;
  state_ = State::idle;
  stall_holder_ = other(stall_holder_);
  next_stall_ = now_ns() + uniform(1500 * kMs, 3 * kSecond);
}

// Connections made before keep the old file mapped: they are broken (2009) by design, and the
// first opener after makes a new file.
void FaultInjector::replace(bool deleting) {
  namespace fs = std::filesystem;
  const std::string path = vxlink::mqi::sqlite::store_root() + "/" + qmgr_ + "/qmgr.sync";
  const std::string copy = path + ".copy";
  Event e{.kind = EventKind::replace, .word = deleting ? "deleted" : "copied"};
  std::error_code ec;
  // The copy lies beside the file, so the rename stays within one directory and swaps it in
  // atomically: an opener finds the old file or the copy, with no gap between.
  if (!deleting) fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return;  // no file at the moment: nothing replaced this time
  e.begin = now_ns();
  const int rc = deleting ? ::unlink(path.c_str()) : std::rename(copy.c_str(), path.c_str());
  e.end = now_ns();
  if (rc != 0) return;
  log(e);
  store_.reset();
}

void FaultInjector::finish() {
  if (state_ == State::stalled) resume();
  // At most 100 starts with 10 ms between them, so a queue manager that will not start cannot hang
  // the end of the run.
  for (int i = 0; state_ == State::stopped && i < 100; ++i) {
    start();
    if (state_ == State::stopped) pause_us(10'000);
  }
}

}  // namespace torture
