#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/shared_area/primitives.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

namespace vxlink::mqi::sqlite {

namespace {

std::size_t wake_word_of(std::int64_t queue) { return static_cast<std::uint64_t>(queue) % kWakeWords; }

}  // namespace

std::uint32_t SharedArea::wake_value(std::int64_t queue) const {
  return area_->wake[wake_word_of(queue)].load(std::memory_order_acquire);
}

void SharedArea::wake_word(std::size_t word, std::int64_t queue, std::uint32_t messages) {
  // Waking every sleeper for one message makes the many getters of a busy queue run for nothing
  // and then queue for the writer lock. Only when all of them wait on this queue and take any
  // message does it wake no more than one each.
  const WakeWord& sleeping = area_->sleeping[word];
  const bool exact = sleeping.choosy.load() == 0 && sleeping.queue.load() == queue;
  futex_wake(area_->wake[word], exact ? static_cast<int>(std::min<std::uint32_t>(messages, INT_MAX)) : INT_MAX);
}

void SharedArea::wake(std::int64_t queue) {
  const std::size_t word = wake_word_of(queue);
  area_->wake[word].fetch_add(1);
  if (area_->wake_waiters.load() == 0) return;
  // Waking takes a system call per word and a moment per sleeper: not in the writer section.
  if (holding_) {
    unwoken_ |= std::uint64_t{1} << word;
    Unwoken& pending = unwoken_for_[word];
    pending.queue = pending.messages == 0 || pending.queue == queue ? queue : -1;
    ++pending.messages;
  } else {
    wake_word(word, queue, 1);
  }
}

void SharedArea::wake_pending() {
  for (std::uint64_t words = std::exchange(unwoken_, 0); words != 0; words &= words - 1) {
    const int word = std::countr_zero(words);
    const Unwoken pending = std::exchange(unwoken_for_[word], {});
    wake_word(word, pending.queue, pending.messages);
  }
}

void SharedArea::wake_all() {
  for (auto& w : area_->wake) {
    w.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_all(w);
  }
}

void SharedArea::pass_wake(std::int64_t queue) {
  if (area_->wake_waiters.load() > 0) futex_wake(area_->wake[wake_word_of(queue)], 1);
}

bool SharedArea::wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms, bool choosy) {
  // No syncer waits for a connection that waits for a message.
  const std::int64_t pace = mine_ >= 0 ? area_->conns[mine_].pace_ns.load(std::memory_order_relaxed) : 0;
  set_pace(0);
  const std::size_t at = wake_word_of(queue);
  std::atomic<std::uint32_t>& word = area_->wake[at];
  WakeWord& sleeping = area_->sleeping[at];
  sleeping.sleepers.fetch_add(1);
  if (choosy) sleeping.choosy.fetch_add(1);
  if (std::int64_t none = 0; !sleeping.queue.compare_exchange_strong(none, queue) && none != queue)
    sleeping.queue.store(-1);
  area_->wake_waiters.fetch_add(1);
  futex_wait(word, seen, timeout_ms);
  area_->wake_waiters.fetch_sub(1);
  if (choosy) sleeping.choosy.fetch_sub(1);
  // Whom a wakeup meant: a racing arrival may have named its own queue while this one slept.
  const std::int64_t meant = sleeping.queue.load();
  // The last to leave forgets the queue; one arriving meanwhile is then not known (0), and a
  // word not known wakes everyone.
  if (sleeping.sleepers.fetch_sub(1) == 1) sleeping.queue.store(0);
  if (pace != 0) set_pace(monotonic_ns());
  return word.load(std::memory_order_acquire) != seen && !choosy && meant > 0 && meant != queue;
}

}  // namespace vxlink::mqi::sqlite
