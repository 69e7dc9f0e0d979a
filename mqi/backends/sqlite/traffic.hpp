// What the embedded queue manager records of its traffic for operators: per queue the messages
// put and got and when last, in the table traffic(queue, puts, gets, last_put, last_get) (Unix
// milliseconds), written in the transaction that commits the put or the get; per queue manager
// the poison messages moved, as the row of queue 0. Stores made before the table get it when
// they are next opened. The commits and log syncs of the queue manager are counted in the shared
// area instead, so that counting costs no write (shared_area.hpp).
#pragma once

#include "backends/sqlite/shared_area.hpp"
#include "backends/sqlite/sql.hpp"
#include "core/backend.hpp"

#include <cstdint>

namespace vxlink::mqi::sqlite {

// Makes the table when the store has none. Outside a transaction.
void ensure_traffic_table(Database& db);

// Inside the write transaction that commits the put or get.
void note_put(Database& db, std::int64_t queue);
void note_get(Database& db, std::int64_t queue);
// The puts and gets of a whole unit of work on one queue, in one row update.
void note_traffic(Database& db, std::int64_t queue, int puts, int gets);
void note_backout_move(Database& db);

// Fills the traffic fields of `status` for queue `queue`, and the put time of its oldest message.
void read_traffic(Database& db, std::int64_t queue, QueueStatus& status);
std::int64_t backout_moves(Database& db);
QmgrCounters qmgr_counters(const SharedArea& area);

// The time now in Unix milliseconds.
std::int64_t now_ms();
// Unix milliseconds of a process start given in clock ticks since boot (0 when unknown).
std::int64_t started_ms(std::int64_t start_ticks);

}  // namespace vxlink::mqi::sqlite
