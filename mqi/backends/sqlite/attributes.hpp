// How the store keeps queue definitions and the attributes of the queue manager, and the
// poison-message move that reads them. A queue's attributes (core/queue_attributes.hpp) live in
// the columns of its row of queues when the first store format had them, and every one added
// since as a row of attributes(object, name, value) under its keyword, so that a new attribute
// needs neither a column nor a migration; the queue manager's attributes are rows under object ''.
// A queue's rows are written whole by every DEFINE and ALTER and go with the queue.
#pragma once

#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/backends/sqlite/store.hpp"
#include "mqi/core/backend.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vxlink::mqi::sqlite {

// The columns of queues that hold attributes, in the order of kQueueAttributes: a query that
// reads a definition selects them, as the literal SQL text the statement cache needs.
#define VXLINK_QUEUE_COLUMNS "maxdepth, maxmsgl, defpsist, defprty, descr"

// Fills the column attributes of `def` from `row`, whose columns from `first` on are those of
// VXLINK_QUEUE_COLUMNS. Throws StoreError (2101, with a log line) for a value out of its range.
void read_queue_columns(const Statement& row, int first, QueueDef& def);
// Fills the keyed attributes of def.name; those without a row keep their defaults. Throws
// StoreError as read_queue_columns.
void read_queue_attributes(Database& db, QueueDef& def);
// The whole definition of queue `name` (id and owner in `id` and `owner`, 0 for none); nullopt
// when there is none.
std::optional<QueueDef> read_queue(Database& db, std::string_view name, std::int64_t& id, std::int64_t& owner);

// Inside a write transaction: a new queue `id` (owned by connection `owner`, a temporary dynamic
// queue, when that is not 0), or the existing def.name given the attributes of `def`.
void insert_queue(Database& db, std::int64_t id, const QueueDef& def, std::int64_t owner = 0);
void update_queue(Database& db, const QueueDef& def);

void write_qmgr_attributes(Database& db, const QmgrAttributes& attributes);
QmgrAttributes read_qmgr_attributes(Database& db);

// After a backout counted on the BackoutCount of `message` on `queue`: moves it to the end of its
// backout queue when the count reached the queue's threshold and that queue can take it (see
// core/backout.hpp), behind a dead-letter header that says `reason` (core/dead_letter.hpp), and
// adds the queue it went to to `woken`. Inside a write transaction.
void route_backed_out(Store& store, std::int64_t message, std::int64_t queue, std::vector<std::int64_t>& woken,
                      MQLONG reason);

}  // namespace vxlink::mqi::sqlite
