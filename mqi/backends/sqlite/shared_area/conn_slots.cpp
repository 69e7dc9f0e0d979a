/*
 * Keeps the table in shared memory where connections publish their unit of work for other
 * processes to read. join takes a slot under the writer lock and returns the index that publish
 * needs; publish and set_pace then write without a lock, and unit_of_work finds the slot by
 * scanning for the connection. The conn field decides whose data a slot holds, so both writers
 * compare it first.
 */
#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/shared_area/primitives.hpp"

#include <algorithm>
#include <cassert>

namespace vxlink::mqi::sqlite {

int SharedArea::join(std::int64_t conn, const ProcessId& owner) {
  assert(holding_ && "under the writer lock");
  assert(conn > 0);
  int chosen = -1;
  for (std::size_t i = 0; i < kConnSlots; ++i) {
    const std::int64_t holder = area_->conns[i].conn.load();
    if (holder == conn) {  // an id reused after its connection went: the slot is stale
      chosen = static_cast<int>(i);
      break;
    }
    // The first free slot is only remembered, because conn may still sit further on: with slot 2
    // free and slot 7 holding conn, 7 is chosen.
    if (holder == 0 && chosen < 0) chosen = static_cast<int>(i);
  }
  // All taken: one left by a process that is gone (killed before its row was swept) is free.
  for (std::size_t i = 0; chosen < 0 && i < kConnSlots; ++i)
    if (!alive(area_->conns[i].pid, area_->conns[i].start_time, area_->conns[i].boot)) chosen = static_cast<int>(i);
  if (chosen < 0) return -1;
  ConnSlot& slot = area_->conns[chosen];
  slot.conn.store(0);  // taken whole or not at all by a reader
  slot.pid = owner.pid;
  slot.start_time = owner.start_time;
  slot.boot = boot_key();
  slot.since_ms.store(0);
  slot.puts.store(0);
  slot.pace_ns.store(0);
  slot.conn.store(conn, std::memory_order_release);
  mine_ = chosen;
  conn_ = conn;
  // A failed exchange reloads high, so the mark only rises: taking slot 5 lifts 3 to 6 but leaves
  // 9 alone.
  for (std::uint32_t high = area_->conns_high.load(); high < static_cast<std::uint32_t>(chosen) + 1 &&
                                                      !area_->conns_high.compare_exchange_weak(high, chosen + 1);) {
  }
  return chosen;
}

void SharedArea::leave(std::int64_t conn) {
  assert(holding_ && "under the writer lock");
  for (ConnSlot& slot : area_->conns)
    if (slot.conn.load() == conn) slot.conn.store(0);
  if (conn == conn_) mine_ = -1;
}

void SharedArea::leave_all() {
  assert(holding_ && "under the writer lock");
  for (ConnSlot& slot : area_->conns) slot.conn.store(0);
}

void SharedArea::publish(int slot, std::int64_t conn, const UnitOfWorkView& uow) {
  if (slot < 0) return;
  ConnSlot& s = area_->conns[slot];
  if (s.conn.load(std::memory_order_relaxed) != conn) return;
  s.puts.store(uow.puts, std::memory_order_relaxed);
  // Stored last, with release: a reader that acquires this value also sees the puts stored before
  // it.
  s.since_ms.store(uow.since_ms, std::memory_order_release);
}

std::optional<SharedArea::UnitOfWorkView> SharedArea::unit_of_work(std::int64_t conn) const {
  for (const ConnSlot& slot : area_->conns)
    if (slot.conn.load(std::memory_order_acquire) == conn)
      return UnitOfWorkView{slot.since_ms.load(std::memory_order_acquire), slot.puts.load(std::memory_order_relaxed)};
  return std::nullopt;
}

void SharedArea::set_pace(std::int64_t ns) {
  if (mine_ < 0) return;
  // mine_ stays set when leave_all empties the table, so the slot may be free or another
  // connection's by now.
  ConnSlot& slot = area_->conns[mine_];
  if (slot.conn.load(std::memory_order_relaxed) == conn_) slot.pace_ns.store(ns, std::memory_order_relaxed);
}

}  // namespace vxlink::mqi::sqlite
