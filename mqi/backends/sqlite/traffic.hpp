// What the embedded queue manager records of its traffic for operators: per queue the messages
// put and got and when last, in the table traffic(queue, puts, gets, last_put, last_get) (Unix
// milliseconds); per queue manager the poison messages moved, as the row of queue 0. The store's
// schema makes the table (store.cpp).
// A commit moves a queue's counters in the shared area, not in the table: one commit a second
// writes every queue's moved counters in its own transaction, so the table lags by at most that
// second and the counters cost a commit no page of their own (a writer that dies between its
// commit and the shared area's move loses its own counts, and a power loss the last second's).
// The commits and log syncs of the queue manager are counted in the shared area only.
#pragma once

#include "mqi/backends/sqlite/shared_area.hpp"
#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/core/backend.hpp"

#include <cstdint>

namespace vxlink::mqi::sqlite {

// Inside the write transaction that commits the put or get: counted once it committed.
void note_put(Database& db, std::int64_t queue);
void note_get(Database& db, std::int64_t queue);
void note_backout_move(Database& db);

// The store's two steps of a write transaction that counted traffic: before its commit, makes
// the shared area know the counters of its queues and, a second after they were last written,
// writes every queue's moved counters (its own moves included); once it committed, moves them in
// the shared area.
void prepare_traffic(Database& db, SharedArea& area);
void apply_traffic(SharedArea& area, const Database::Pending& committed);
// Inside a write transaction, after a writer died: forgets what the shared area holds of queues
// that are no longer defined (the dead writer may have deleted them).
void forget_deleted_queues(Database& db, SharedArea& area);

// Fills the traffic fields of `status` for queue `queue`, and the put time of its oldest message.
void read_traffic(Database& db, const SharedArea& area, std::int64_t queue, QueueStatus& status);
std::int64_t backout_moves(Database& db);
QmgrCounters qmgr_counters(const SharedArea& area);

// The time now in Unix milliseconds.
std::int64_t now_ms();
// Unix milliseconds of a process start given in clock ticks since boot (0 when unknown).
std::int64_t started_ms(std::int64_t start_ticks);

}  // namespace vxlink::mqi::sqlite
