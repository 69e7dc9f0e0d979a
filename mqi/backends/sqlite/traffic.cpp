/*
 * Counts puts and gets per queue, with the time of the last one of either kind, in the SQLite
 * table traffic, and reads them back into a QueueStatus. The table must exist before the note and
 * read functions run. The writers share one upsert, and backout moves use a reserved row of the
 * same table. Commit and sync counts come from the shared area instead, and process start times
 * from /proc/stat.
 */
#include "backends/sqlite/traffic.hpp"

#include "core/generated.hpp"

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

// Shares the key space of queue ids: a queue with id 0 would mix its counts with the backout
// moves.
constexpr std::int64_t kQmgrRow = 0;

void note(Database& db, std::int64_t queue, int put, int got) {
  std::int64_t now = now_ms();
  // A side with count 0 keeps its stored time. A first get inserts puts 0, gets 1, last_put 0; a
  // later put leaves last_get alone.
  db.query("INSERT INTO traffic(queue, puts, gets, last_put, last_get) VALUES (?1, ?2, ?3, ?4, ?5) "
           "ON CONFLICT(queue) DO UPDATE SET puts = puts + ?2, gets = gets + ?3, "
           "last_put = CASE WHEN ?2 > 0 THEN ?4 ELSE last_put END, "
           "last_get = CASE WHEN ?3 > 0 THEN ?5 ELSE last_get END")
      ->bind(1, queue).bind(2, put).bind(3, got).bind(4, put ? now : 0).bind(5, got ? now : 0).step();
}

}  // namespace

void ensure_traffic_table(Database& db) {
  if (db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'traffic'")->step()) return;
  db.exec("CREATE TABLE IF NOT EXISTS traffic(queue INTEGER PRIMARY KEY, puts INTEGER NOT NULL, "
          "gets INTEGER NOT NULL, last_put INTEGER NOT NULL, last_get INTEGER NOT NULL)");
}

void note_put(Database& db, std::int64_t queue) { note(db, queue, 1, 0); }
void note_traffic(Database& db, std::int64_t queue, int puts, int gets) { note(db, queue, puts, gets); }
void note_get(Database& db, std::int64_t queue) { note(db, queue, 0, 1); }
void note_backout_move(Database& db) { note(db, kQmgrRow, 1, 0); }

void read_traffic(Database& db, std::int64_t queue, QueueStatus& status) {
  status.traffic_known = true;
  Query q = db.query("SELECT puts, gets, last_put, last_get FROM traffic WHERE queue = ?1");
  if (q->bind(1, queue).step()) {
    status.puts = q->integer(0);
    status.gets = q->integer(1);
    status.last_put_ms = q->integer(2);
    status.last_get_ms = q->integer(3);
  }
  Query oldest = db.query("SELECT md FROM messages WHERE queue = ?1 ORDER BY id LIMIT 1");
  if (oldest->bind(1, queue).step()) {
    std::span<const std::byte> stored = oldest->blob(0);
    MQMD md{};
    // A descriptor of another size is not decoded, and oldest_put_ms keeps its earlier value.
    if (stored.size() == sizeof md) {
      std::memcpy(&md, stored.data(), sizeof md);
      status.oldest_put_ms = put_time_ms(md);
    }
  }
}

std::int64_t backout_moves(Database& db) {
  Query q = db.query("SELECT puts FROM traffic WHERE queue = ?1");
  return q->bind(1, kQmgrRow).step() ? q->integer(0) : 0;
}

QmgrCounters qmgr_counters(const SharedArea& area) {
  const SharedArea::Counters c = area.counters();
  return {static_cast<std::int64_t>(c.commits), static_cast<std::int64_t>(c.syncs)};
}

}  // namespace vxlink::mqi::sqlite

namespace vxlink::mqi::sqlite {

// Converts clock ticks since boot to Unix milliseconds, or 0 when unknown. With boot at 1000 s,
// 250 ticks at 100 per second give 1002500. The boot time is read once per process, even if that
// fails.
std::int64_t started_ms(std::int64_t start_ticks) {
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
  return boot_seconds * 1000 + start_ticks * 1000 / ticks;
}

}  // namespace vxlink::mqi::sqlite
