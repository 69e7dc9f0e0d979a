#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/shared_area/primitives.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace vxlink::mqi::sqlite {

namespace {

// A waiter that sees the queue not move for two of these checks whether its head still lives.
constexpr int kStallCheckMs = 20;

bool owner_alive(const Ticket& t) { return alive(t.pid, t.start_time, t.boot); }

// Sets a ticket's turn and wakes it when it sleeps.
void signal_turn(Ticket& t, std::uint32_t turn) {
  t.turn.store(turn);
  if (t.asleep.load()) futex_wake_all(t.turn);
}

// Under the guard: moves head past the tickets whose offers a holder did (their makers left).
void skip_done(FifoLock& l) {
  while (l.head.load() < l.tail.load() && l.ring[l.head.load() % kTickets].turn.load() == kDone)
    l.head.store(l.head.load() + 1);
}

// Under the guard: gives the lock to the ticket at head, and tells the one after it to spin.
void grant_head(FifoLock& l) {
  skip_done(l);
  const std::uint64_t head = l.head.load(), tail = l.tail.load();
  if (head == tail) return;
  signal_turn(l.ring[head % kTickets], kGo);
  // A done ticket keeps its turn: it must be skipped, never granted.
  for (std::uint64_t next = head + 1; next < tail; ++next)
    if (l.ring[next % kTickets].turn.load() != kDone) {
      signal_turn(l.ring[next % kTickets], kSpin);
      break;
    }
}

// Spins while the ticket is told to spin, for about the length of a long writer's section.
bool spin_for_go(Ticket& t) {
  for (int spin = 1; spin < 4000 && t.turn.load(std::memory_order_acquire) == kSpin; ++spin) {
    __builtin_ia32_pause();
    if (spin % 256 == 0) sched_yield();  // on a machine of few cores the holder may need this one
  }
  return t.turn.load(std::memory_order_acquire) == kGo;
}

// Under the guard: writes the offer of `ticket` into its place; false when it does not fit.
bool place_offer(FifoLock& l, std::uint64_t ticket, const SharedArea::Offer& offer) {
  if (offer.work.empty() || offer.work.size() > SharedArea::kOfferBytes) return false;
  OfferPlace& p = l.offers[ticket % kOfferPlaces];
  p.ticket = ticket;
  p.conn = offer.conn;
  p.unit = offer.unit;
  p.epoch = offer.epoch;
  p.durable = offer.durable ? 1 : 0;
  p.bytes = static_cast<std::uint32_t>(offer.work.size());
  std::memcpy(p.work, offer.work.data(), offer.work.size());
  return true;
}

template <typename Died>
SharedArea::Turn fifo_lock(FifoLock& l, Died died, const SharedArea::Offer* offer) {
  const ProcessId me = this_process();
  std::uint64_t ticket = 0;
  for (;;) {
    {
      Held g(l.guard);
      const std::uint64_t head = l.head.load(), tail = l.tail.load();
      if (tail - head < kTickets) {
        ticket = tail;
        Ticket& t = l.ring[ticket % kTickets];
        t.pid = me.pid;
        t.start_time = me.start_time;
        t.boot = boot_key();
        t.asleep.store(0);
        t.offered = offer && ticket != head && ticket - head < kOfferPlaces && place_offer(l, ticket, *offer);
        t.done_seq.store(0);
        t.turn.store(ticket == head ? kGo : ticket == head + 1 ? kSpin : kWait);
        l.tail.store(ticket + 1);  // published last: a death before it leaves no ticket behind
        if (ticket == head) return {ticket, false, 0, false};
        break;
      }
    }
    usleep(1000);  // a thousand writers queued: wait for room
  }
  Ticket& mine = l.ring[ticket % kTickets];
  const bool offered = mine.offered != 0;
  std::uint64_t seen_head = ~0ull;
  bool spun = false;  // once per turn to spin: a holder that keeps the lock longer is waited for asleep
  for (;;) {
    const std::uint32_t turn = mine.turn.load();
    if (turn == kGo) return {ticket, false, 0, offered};
    if (turn == kDone) return {ticket, true, mine.done_seq.load(), offered};
    if (turn == kSpin && !spun) {
      spun = true;
      if (spin_for_go(mine)) return {ticket, false, 0, offered};
      continue;
    }
    mine.asleep.store(1);
    futex_wait(mine.turn, turn, kStallCheckMs);
    mine.asleep.store(0);
    if (mine.turn.load() != turn) continue;
    Held g(l.guard);
    if (mine.turn.load() == kDone) continue;
    if (l.head.load() == ticket) return {ticket, false, 0, offered};  // its holder died between moving head and waking us
    if (l.head.load() == seen_head) {
      // No move for a whole check: skip the tickets at the head whose owners are gone. A live
      // owner, however stalled, keeps its place.
      bool moved = false;
      while (l.head.load() != ticket && !owner_alive(l.ring[l.head.load() % kTickets])) {
        l.head.store(l.head.load() + 1);
        skip_done(l);
        moved = true;
      }
      if (moved) died();
      if (l.head.load() == ticket) return {ticket, false, 0, offered};
      if (moved) grant_head(l);
    }
    seen_head = l.head.load();
  }
}

void fifo_unlock(FifoLock& l, std::uint64_t ticket) {
  Held g(l.guard);
  assert(l.head.load() == ticket && "a live holder is never skipped");
  if (l.head.load() != ticket) return;
  l.head.store(ticket + 1);
  grant_head(l);
}

}  // namespace

SharedArea::Turn SharedArea::lock(const Offer* offer) {
  const Turn turn = fifo_lock(area_->writer, [this] { area_->writer_died.store(1); }, offer);
  holding_ = !turn.done;
  return turn;
}

void SharedArea::unlock(std::uint64_t ticket) {
  fifo_unlock(area_->writer, ticket);
  holding_ = false;
  // The getters woken by the commit and the makers of the offers it did, now that the next
  // writer is on its way.
  wake_pending();
  for (std::uint64_t done : std::exchange(done_asleep_, {}))
    futex_wake_all(area_->writer.ring[done % kTickets].turn);
}

std::vector<SharedArea::QueuedOffer> SharedArea::offers_behind(std::uint64_t ticket) const {
  assert(holding_ && area_->writer.head.load() == ticket);
  std::vector<QueuedOffer> out;
  const FifoLock& l = area_->writer;
  const std::uint64_t tail = l.tail.load(std::memory_order_acquire);
  for (std::uint64_t t = ticket + 1; t < tail && t - ticket < kOfferPlaces; ++t) {
    const Ticket& queued = l.ring[t % kTickets];
    const OfferPlace& p = l.offers[t % kOfferPlaces];
    if (!queued.offered || queued.turn.load() == kDone || p.ticket != t) continue;
    assert(p.bytes <= kOfferBytes);
    const auto* work = p.work;
    out.push_back({t, p.conn, p.unit, p.epoch, p.durable != 0, {work, work + std::min<std::size_t>(p.bytes, kOfferBytes)}});
  }
  return out;
}

void SharedArea::offers_done(std::span<const std::uint64_t> tickets, std::uint64_t seq) {
  assert(holding_);
  for (std::uint64_t t : tickets) {
    Ticket& queued = area_->writer.ring[t % kTickets];
    queued.done_seq.store(seq);
    queued.turn.store(kDone);
    if (queued.asleep.load()) done_asleep_.push_back(t);
  }
}

SharedArea::Holders SharedArea::holders() const {
  const FifoLock& l = area_->writer;
  const std::uint64_t head = l.head.load();
  const Ticket& t = l.ring[head % kTickets];
  const bool held = head < l.tail.load() && t.turn.load() == kGo;
  pid_t syncer = 0;
  for (const auto& pid : area_->syncer_pid)
    if (!syncer) syncer = static_cast<pid_t>(pid.load(std::memory_order_relaxed));
  return {held ? static_cast<pid_t>(t.pid) : 0, syncer};
}

}  // namespace vxlink::mqi::sqlite
