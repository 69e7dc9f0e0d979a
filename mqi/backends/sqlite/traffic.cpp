/*
 * Counts each queue's puts and gets in the shared area and, less often, in the table traffic.
 * While a write transaction runs, note_put and note_get only add to db.pending(); prepare_traffic
 * then runs before the commit and may write rows, and apply_traffic runs after it and moves the
 * shared counters by the same pending counts. Readers prefer the shared area and fall back on the
 * table. Poison messages moved bypass this path and go straight to their row. The rest reports the
 * oldest message's put time, the queue manager's counters and a process's start time.
 */
#include "mqi/backends/sqlite/traffic.hpp"

#include "mqi/core/client_made.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

constexpr std::int64_t kQmgrRow = 0;
// How long the table may lag behind the shared area's counters.
constexpr std::int64_t kWriteIntervalMs = 1000;

SharedArea::Traffic read_row(Database& db, std::int64_t queue) {
  Query q = db.query("SELECT puts, gets, last_put, last_get FROM traffic WHERE queue = ?1");
  // A queue without a row yet reads as all zeros, so callers need no case of their own for it.
  if (!q->bind(1, queue).step()) return {};
  return {q->integer(0), q->integer(1), q->integer(2), q->integer(3)};
}

void write_row(Database& db, std::int64_t queue, const SharedArea::Traffic& t) {
  // Stores totals, not increments: the caller must already have added its moves to `t`, and
  // writing the same totals twice changes nothing.
  db.query("INSERT INTO traffic(queue, puts, gets, last_put, last_get) VALUES (?1, ?2, ?3, ?4, ?5) "
           "ON CONFLICT(queue) DO UPDATE SET puts = ?2, gets = ?3, last_put = ?4, last_get = ?5")
      ->bind(1, queue).bind(2, t.puts).bind(3, t.gets).bind(4, t.last_put_ms).bind(5, t.last_get_ms).step();
}

void note_traffic(Database& db, std::int64_t queue, std::int64_t puts, std::int64_t gets) {
  auto& counts = db.pending().traffic[queue];
  counts.first += puts;
  counts.second += gets;
}

// The counters of `t` after `puts` and `gets` at `now`.
SharedArea::Traffic moved(SharedArea::Traffic t, std::pair<std::int64_t, std::int64_t> counts, std::int64_t now) {
  t.puts += counts.first;
  t.gets += counts.second;
  // Only the kind that happened moves its time: counts of (2, 0) at 5000 turn puts 10 into 12 and
  // last_put into 5000, and leave last_get as it was.
  if (counts.first > 0) t.last_put_ms = now;
  if (counts.second > 0) t.last_get_ms = now;
  return t;
}

}  // namespace

void note_put(Database& db, std::int64_t queue) { note_traffic(db, queue, 1, 0); }
void note_get(Database& db, std::int64_t queue) { note_traffic(db, queue, 0, 1); }

// Poison messages moved are rare: their row is written at once.
void note_backout_move(Database& db) {
  SharedArea::Traffic row = read_row(db, kQmgrRow);
  ++row.puts;
  write_row(db, kQmgrRow, row);
}

void prepare_traffic(Database& db, SharedArea& area) {
  Database::Pending& pending = db.pending();
  if (pending.traffic.empty()) return;
  // Loads the stored totals of queues the shared area does not know yet, so that the counts added
  // after the commit build on them and not on zero.
  for (const auto& entry : pending.traffic)
    if (!area.traffic(entry.first)) area.set_traffic(entry.first, read_row(db, entry.first));
  const std::int64_t now = now_ms();
  // Kept for apply_traffic, so that the shared area and a row written below carry the same time.
  pending.traffic_time = now;
  // Leaving here keeps traffic_written empty, so apply_traffic marks nothing as written. With the
  // last write at 10000, a commit at 10400 returns and one at 11000 goes on.
  if (now - area.traffic_written_ms() < kWriteIntervalMs) return;
  std::vector<std::pair<std::int64_t, SharedArea::Traffic>> rows = area.unwritten_traffic();
  // This transaction's own moves are still only in `pending`, so its queues may be absent from the
  // unwritten ones and are added here, each at most once.
  for (const auto& entry : pending.traffic) {
    const std::int64_t queue = entry.first;
    const std::optional<SharedArea::Traffic> known = area.traffic(queue);
    if (known && std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.first == queue; }))
      rows.emplace_back(queue, *known);
  }
  for (auto& [queue, t] : rows) {
    auto own = pending.traffic.find(queue);
    // The row must include this transaction's counts, which the shared area gets only after the
    // commit: with 10 puts shared and 2 pending the row says 12, and apply_traffic later brings
    // the shared count to 12 as well.
    write_row(db, queue, own == pending.traffic.end() ? t : moved(t, own->second, now));
    pending.traffic_written.push_back(queue);
  }
}

void apply_traffic(SharedArea& area, const Database::Pending& committed) {
  for (const auto& [queue, counts] : committed.traffic)
    area.add_traffic(queue, counts.first, counts.second, committed.traffic_time);
  if (!committed.traffic_written.empty()) area.traffic_written(committed.traffic_written, committed.traffic_time);
}

void forget_deleted_queues(Database& db, SharedArea& area) {
  for (std::int64_t queue : area.known_queues())
    if (!db.query("SELECT 1 FROM queues WHERE id = ?1")->bind(1, queue).step()) area.forget_queue(queue);
}

void read_traffic(Database& db, const SharedArea& area, std::int64_t queue, QueueStatus& status) {
  status.traffic_known = true;
  const std::optional<SharedArea::Traffic> shared = area.traffic(queue);
  // The shared counters win because the table may lag behind them.
  const SharedArea::Traffic t = shared ? *shared : read_row(db, queue);
  status.puts = t.puts;
  status.gets = t.gets;
  status.last_put_ms = t.last_put_ms;
  status.last_get_ms = t.last_get_ms;
  // The oldest message: the lowest id over the queue's priorities, each found by a seek of the
  // index (queue, priority DESC, id), walking from one priority present to the next. Ordering
  // the queue by id instead sorts all of it, on every inquiry (a monitor makes one a second).
  Query oldest = db.query(
      "WITH RECURSIVE present(priority) AS ("
      " SELECT max(priority) FROM messages WHERE queue = ?1"
      " UNION ALL SELECT (SELECT max(priority) FROM messages WHERE queue = ?1 AND priority < present.priority)"
      " FROM present WHERE present.priority IS NOT NULL) "
      "SELECT md FROM messages WHERE id = (SELECT min((SELECT min(id) FROM messages WHERE queue = ?1 AND"
      " priority = present.priority)) FROM present WHERE present.priority IS NOT NULL)");
  // With lowest ids 40 at priority 7 and 12 at priority 3, `present` yields 7, 3 and a null that
  // ends the walk, and message 12 is chosen. On an empty queue the minimum is null, no row matches
  // and oldest_put_ms keeps its value.
  if (oldest->bind(1, queue).step()) {
    std::span<const std::byte> stored = oldest->blob(0);
    MQMD md{};
    if (stored.size() == sizeof md) {
      std::memcpy(&md, stored.data(), sizeof md);
      status.oldest_put_ms = put_time_ms(md);
    }
  }
}

std::int64_t backout_moves(Database& db) { return read_row(db, kQmgrRow).puts; }

QmgrCounters qmgr_counters(const SharedArea& area) {
  const SharedArea::Counters c = area.counters();
  return {static_cast<std::int64_t>(c.commits), static_cast<std::int64_t>(c.syncs), static_cast<std::int64_t>(c.combined)};
}

}  // namespace vxlink::mqi::sqlite

namespace vxlink::mqi::sqlite {

std::int64_t started_ms(std::int64_t start_ticks) {
  // Read once per process, at the first call; 0 stands for a boot time that was not found.
  static const std::int64_t boot_seconds = [] {
    std::ifstream in("/proc/stat");
    for (std::string word; in >> word;)
      if (word == "btime") {
        std::int64_t v = 0;
        in >> v;
        return v;
      }
    return std::int64_t{0};
  }();
  long ticks = sysconf(_SC_CLK_TCK);
  if (boot_seconds == 0 || ticks <= 0 || start_ticks <= 0) return 0;
  // Multiplying before dividing keeps the milliseconds: boot at 1000 s, 250 ticks at 100 a second
  // give 1000000 + 2500.
  return boot_seconds * 1000 + start_ticks * 1000 / ticks;
}

}  // namespace vxlink::mqi::sqlite
