/*
 * Records which connection has locked which message, in an array of slots shared between
 * processes. The claims mutex guards the scans and changes, and a slot whose message is 0 is free.
 * Scans stop at lock_high, which claim raises and release_if lowers again; the release methods
 * differ in the predicate they pass to it.
 */
#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/shared_area/primitives.hpp"

#include <algorithm>
#include <cassert>

namespace vxlink::mqi::sqlite {

namespace {

// The caller must hold claims. The releases counter moves even when nothing matches. Afterwards
// high drops past free slots at the end: with high 5 and slots 3 and 4 free it becomes 3, while a
// gap lower down stays for claim to reuse.
template <typename Pred>
void release_if(SharedArea::Layout& area, [[maybe_unused]] const Held& claims, Pred pred) {
  assert(claims.holds(area.claims));
  SharedArea::Lock* slots = area.slots;
  std::uint64_t& high = area.lock_high;
  area.releases.fetch_add(1);
  for (std::uint64_t i = 0; i < high && i < kLockSlots; ++i)
    if (slots[i].message != 0 && pred(slots[i])) slots[i].message = 0;
  while (high > 0 && slots[std::min<std::uint64_t>(high, kLockSlots) - 1].message == 0) --high;
}

}  // namespace

SharedArea::Claim SharedArea::claim(const Lock& lock) {
  Held held(area_->claims);
  std::uint64_t free_slot = kLockSlots;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i) {
    // The used range is searched to its end before a slot is taken, so a message never gets a
    // second one; its own holder asking again is told held too.
    if (area_->slots[i].message == lock.message) return Claim::held;
    if (area_->slots[i].message == 0 && free_slot == kLockSlots) free_slot = i;
  }
  if (free_slot == kLockSlots) {
    if (area_->lock_high >= kLockSlots) return Claim::full;
    free_slot = area_->lock_high;
  }
  Lock& slot = area_->slots[free_slot];
  Lock owner = lock;
  owner.message = 0;
  slot = owner;
  // The message id marks the slot as used: written last, so a holder that dies here leaves
  // either a free slot or a whole one.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.message = lock.message;
  // Raised once the slot is whole: a process that dies just before this leaves an appended slot
  // that scans do not reach and a later append overwrites.
  area_->lock_high = std::max<std::uint64_t>(area_->lock_high, free_slot + 1);
  return Claim::claimed;
}

void SharedArea::note_backout(std::int64_t message, std::int64_t backout) {
  Held held(area_->claims);
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message == message) area_->slots[i].backout = backout;
}

std::vector<SharedArea::Lock> SharedArea::held_on(std::int64_t queue) const {
  Held held(area_->claims);
  std::vector<Lock> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && area_->slots[i].queue == queue) out.push_back(area_->slots[i]);
  return out;
}

std::size_t SharedArea::locks_on(std::int64_t queue) const { return held_on(queue).size(); }

// A conn of 0 selects the locks of every connection.
std::vector<SharedArea::Lock> SharedArea::locks(std::int64_t conn) const {
  Held held(area_->claims);
  std::vector<Lock> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && (conn == 0 || area_->slots[i].conn == conn)) out.push_back(area_->slots[i]);
  return out;
}

void SharedArea::release(std::int64_t conn) {
  Held held(area_->claims);
  release_if(*area_, held, [&](const Lock& l) { return l.conn == conn; });
}

void SharedArea::release_message(std::int64_t message) {
  Held held(area_->claims);
  release_if(*area_, held, [&](const Lock& l) { return l.message == message; });
}

// The predicate runs before release_if clears message, so the copies returned still name their
// messages.
std::vector<SharedArea::Lock> SharedArea::release_all() {
  Held held(area_->claims);
  std::vector<Lock> released;
  release_if(*area_, held, [&](const Lock& l) {
    released.push_back(l);
    return true;
  });
  return released;
}

std::uint64_t SharedArea::release_count() const { return area_->releases.load(); }

}  // namespace vxlink::mqi::sqlite
