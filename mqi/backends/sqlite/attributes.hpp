// Attributes that came after the first store format, and the poison-message move that reads
// them. They live in a table of their own, attributes(object, name, value), made by the first
// write that needs it, so stores made before it open unchanged: the queue manager's attributes
// under object '', a queue's under its name. A queue's rows are written whole by every DEFINE and
// ALTER, so rows a deleted queue left are replaced when the name is defined again.
#pragma once

#include "backends/sqlite/sql.hpp"
#include "backends/sqlite/store.hpp"
#include "core/backend.hpp"

#include <cstdint>
#include <vector>

namespace vxlink::mqi::sqlite {

// Inside a write transaction.
void write_queue_attributes(Database& db, const QueueDef& def);
void write_qmgr_attributes(Database& db, const QmgrAttributes& attributes);

// Fill what the table holds; the rest keeps its defaults.
void read_queue_attributes(Database& db, QueueDef& def);
QmgrAttributes read_qmgr_attributes(Database& db);

// After a backout counted on the BackoutCount of `message` on `queue`: moves it to the end of its
// backout queue when the count reached the queue's threshold and that queue can take it (see
// core/backout.hpp), behind a dead-letter header that says `reason` (core/dead_letter.hpp), and
// adds the queue it went to to `woken`. Inside a write transaction.
void route_backed_out(Store& store, std::int64_t message, std::int64_t queue, std::vector<std::int64_t>& woken,
                      MQLONG reason);

}  // namespace vxlink::mqi::sqlite
