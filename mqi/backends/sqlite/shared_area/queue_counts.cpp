/*
 * Keeps each queue's depth and traffic in a hash table of the shared mapping, so that processes
 * can read them without asking the database. A slot's queue field is the id when in use, 0 when
 * empty and -1 when forgotten; a depth of -1 or a traffic state of kTrafficUnknown means the
 * database has to be asked. Changes are made under the writer lock, while depth(), traffic() and
 * definitions() read without it and rely on release stores paired with acquire loads.
 */
#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include <cassert>

namespace vxlink::mqi::sqlite {

namespace {

constexpr std::size_t kQueueProbe = 32;  // slots looked at for one queue

// The multiplication wraps at 64 bits and the shift keeps the top 12, giving 0 to 4095: queue 1
// lands at 0x9e3 (2531), queue 2 at 0x3c6 (966).
std::size_t queue_home(std::int64_t queue) { return static_cast<std::uint64_t>(queue) * 0x9e3779b97f4a7c15ull >> 52; }
static_assert(kQueueSlots == 4096, "queue_home keeps 12 bits");

}  // namespace

QueueSlot* SharedArea::find_queue(std::int64_t queue) const {
  const std::size_t home = queue_home(queue);
  for (std::size_t i = 0; i < kQueueProbe; ++i) {
    QueueSlot& slot = area_->queues[(home + i) % kQueueSlots];
    const std::int64_t q = slot.queue.load(std::memory_order_acquire);
    if (q == queue) return &slot;
    // An empty slot ends the search, because queue_slot would have filled it before going further.
    // A forgotten one (-1) does not.
    if (q == 0) break;
  }
  return nullptr;
}

// Finds or claims a slot. The search for a known slot comes first, since a forgotten slot may lie
// before the one the queue already has, and claiming it would give the queue two.
QueueSlot& SharedArea::queue_slot(std::int64_t queue) {
  if (QueueSlot* known = find_queue(queue)) return *known;
  const std::size_t home = queue_home(queue);
  QueueSlot* reusable = nullptr;
  for (std::size_t i = 0; i < kQueueProbe && !reusable; ++i) {
    QueueSlot& slot = area_->queues[(home + i) % kQueueSlots];
    if (slot.queue.load() <= 0) reusable = &slot;
  }
  if (!reusable) {
    // The neighbourhood is full: forgetting is always safe, depths are counted again and the
    // traffic read again as last written (losing at most the last interval's counts).
    for (QueueSlot& slot : area_->queues) slot.queue.store(0);
    reusable = &area_->queues[home];
  }
  // Both values become unknown before the id is published, so a reader that finds the new id does
  // not take the former queue's numbers for its own.
  reusable->depth.store(-1);
  reusable->traffic.store(kTrafficUnknown);
  reusable->queue.store(queue, std::memory_order_release);
  return *reusable;
}

std::optional<std::int64_t> SharedArea::depth(std::int64_t queue) const {
  const QueueSlot* slot = find_queue(queue);
  // A missing slot and an uncounted depth both come out as -1, thus nullopt; 0 is a real depth.
  const std::int64_t depth = slot ? slot->depth.load(std::memory_order_acquire) : -1;
  return depth >= 0 ? std::optional(depth) : std::nullopt;
}

void SharedArea::set_depth(std::int64_t queue, std::int64_t depth) {
  assert(holding_ && "under the writer lock");
  assert(depth >= 0);
  queue_slot(queue).depth.store(depth, std::memory_order_release);
}

bool SharedArea::add_depth(std::int64_t queue, std::int64_t delta) {
  assert(holding_ && "under the writer lock");
  QueueSlot* slot = find_queue(queue);
  // An unknown depth must not be moved: -1 plus 3 would pass for a count of 2. On false,
  // Store::apply_changes counts the rows instead.
  if (!slot || slot->depth.load() < 0) return false;
  slot->depth.fetch_add(delta);
  assert(slot->depth.load() >= 0 && "a commit never takes more than a queue holds");
  return true;
}

void SharedArea::forget_depth(std::int64_t queue) {
  assert(holding_ && "under the writer lock");
  if (QueueSlot* slot = find_queue(queue)) slot->depth.store(-1);
}

void SharedArea::forget_queue(std::int64_t queue) {
  assert(holding_ && "under the writer lock");
  // Stores -1 and not 0, which would end the probe here and hide queues that were placed further
  // along.
  if (QueueSlot* slot = find_queue(queue)) slot->queue.store(-1);
}

std::optional<SharedArea::Traffic> SharedArea::traffic(std::int64_t queue) const {
  const QueueSlot* slot = find_queue(queue);
  if (!slot || slot->traffic.load(std::memory_order_acquire) == kTrafficUnknown) return std::nullopt;
  return Traffic{slot->puts.load(std::memory_order_relaxed), slot->gets.load(std::memory_order_relaxed),
                 slot->last_put_ms.load(std::memory_order_relaxed), slot->last_get_ms.load(std::memory_order_relaxed)};
}

void SharedArea::set_traffic(std::int64_t queue, const Traffic& written) {
  assert(holding_ && "under the writer lock");
  QueueSlot& slot = queue_slot(queue);
  slot.puts.store(written.puts);
  slot.gets.store(written.gets);
  slot.last_put_ms.store(written.last_put_ms);
  slot.last_get_ms.store(written.last_get_ms);
  // Stored last with release: whoever sees the state as known also sees the four values above.
  slot.traffic.store(kTrafficWritten, std::memory_order_release);
}

bool SharedArea::add_traffic(std::int64_t queue, std::int64_t puts, std::int64_t gets, std::int64_t now_ms) {
  assert(holding_ && "under the writer lock");
  QueueSlot* slot = find_queue(queue);
  // Without a known starting value the counts would be taken for totals, so nothing is added and
  // the caller is told.
  if (!slot || slot->traffic.load() == kTrafficUnknown) return false;
  slot->puts.fetch_add(puts);
  slot->gets.fetch_add(gets);
  // Each time moves only with its own count: puts 2 and gets 0 leave last_get_ms as it was.
  if (puts > 0) slot->last_put_ms.store(now_ms);
  if (gets > 0) slot->last_get_ms.store(now_ms);
  slot->traffic.store(kTrafficUnwritten, std::memory_order_release);
  return true;
}

std::vector<std::pair<std::int64_t, SharedArea::Traffic>> SharedArea::unwritten_traffic() const {
  assert(holding_ && "under the writer lock");
  std::vector<std::pair<std::int64_t, Traffic>> out;
  for (const QueueSlot& slot : area_->queues) {
    const std::int64_t queue = slot.queue.load();
    if (queue > 0 && slot.traffic.load() == kTrafficUnwritten)
      out.emplace_back(queue, Traffic{slot.puts.load(), slot.gets.load(), slot.last_put_ms.load(), slot.last_get_ms.load()});
  }
  return out;
}

void SharedArea::traffic_written(std::span<const std::int64_t> queues, std::int64_t now_ms) {
  assert(holding_ && "under the writer lock");
  // Marks the counters as they stand now, so counts added since the caller read them would stay
  // out of unwritten_traffic until the next add_traffic. Queues without a slot are skipped.
  for (std::int64_t queue : queues)
    if (QueueSlot* slot = find_queue(queue)) slot->traffic.store(kTrafficWritten);
  area_->traffic_written_ms.store(now_ms);
}

std::int64_t SharedArea::traffic_written_ms() const { return area_->traffic_written_ms.load(); }

std::vector<std::int64_t> SharedArea::known_queues() const {
  assert(holding_ && "under the writer lock");
  std::vector<std::int64_t> out;
  for (const QueueSlot& slot : area_->queues)
    if (const std::int64_t queue = slot.queue.load(); queue > 0) out.push_back(queue);
  return out;
}

void SharedArea::recover_if_a_writer_died(const std::function<void()>& also) {
  assert(holding_ && "under the writer lock");
  if (area_->writer_died.load() == 0) return;
  // The dead writer may have committed rows without moving the depths, so none is believed until
  // counted again. The definitions are bumped for the same reason.
  for (QueueSlot& slot : area_->queues) slot.depth.store(-1);
  bump_definitions();
  also();
  area_->writer_died.store(0);  // last: a recovery that failed is done again by the next writer
}

std::uint64_t SharedArea::definitions() const { return area_->definitions.load(std::memory_order_acquire); }

void SharedArea::bump_definitions() {
  assert(holding_ && "under the writer lock");
  // The number only signals change: a reader compares it with the one it saw before.
  area_->definitions.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace vxlink::mqi::sqlite
