#include "backends/sqlite/attributes.hpp"

#include "backends/sqlite/store.hpp"
#include "backends/sqlite/traffic.hpp"
#include "backends/sqlite/unit_of_work.hpp"
#include "core/backout.hpp"
#include "core/dead_letter.hpp"
#include "core/decimal.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace vxlink::mqi::sqlite {
namespace {

constexpr std::string_view kQmgrObject = "";

bool have_table(Database& db) {
  return db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'attributes'")->step();
}

void set(Database& db, std::string_view object, std::string_view name, std::string_view value) {
  db.exec("CREATE TABLE IF NOT EXISTS attributes(object TEXT NOT NULL, name TEXT NOT NULL, "
          "value TEXT NOT NULL, PRIMARY KEY (object, name))");
  db.query("INSERT OR REPLACE INTO attributes(object, name, value) VALUES (?1, ?2, ?3)")
      ->bind(1, object).bind(2, name).bind(3, value).step();
}

template <typename F>
void each(Database& db, std::string_view object, F&& take) {
  if (!have_table(db)) return;
  Query q = db.query("SELECT name, value FROM attributes WHERE object = ?1");
  q->bind(1, object);
  while (q->step()) take(q->text(0), q->text(1));
}

MQLONG number(std::string_view text) { return decimal<MQLONG>(text).value_or(0); }

}  // namespace

void write_queue_attributes(Database& db, const QueueDef& def) {
  set(db, def.name, "BOTHRESH", std::to_string(def.backout_threshold));
  set(db, def.name, "BOQNAME", def.backout_queue);
}

void write_qmgr_attributes(Database& db, const QmgrAttributes& attributes) {
  set(db, kQmgrObject, "DEADQ", attributes.dead_letter_queue);
}

void read_queue_attributes(Database& db, QueueDef& def) {
  each(db, def.name, [&](std::string_view name, std::string_view value) {
    if (name == "BOTHRESH") def.backout_threshold = number(value);
    else if (name == "BOQNAME") def.backout_queue = value;
  });
}

QmgrAttributes read_qmgr_attributes(Database& db) {
  QmgrAttributes out;
  each(db, kQmgrObject, [&](std::string_view name, std::string_view value) {
    if (name == "DEADQ") out.dead_letter_queue = value;
  });
  return out;
}

void route_backed_out(Store& store, std::int64_t message, std::int64_t queue, std::vector<std::int64_t>& woken,
                      MQLONG reason) {
  Database& db = store.db();
  if (!have_table(db)) return;  // no queue has a threshold
  QueueDef source;
  {
    Query q = db.query("SELECT name FROM queues WHERE id = ?1");
    if (!q->bind(1, queue).step()) return;
    source.name = q->text(0);
  }
  read_queue_attributes(db, source);
  if (source.backout_threshold <= 0) return;
  MQLONG count = 0;
  bool persistent = false;
  MQMD md;
  std::string body;
  {
    Query m = db.query("SELECT backout, persistent, priority, md, body FROM messages WHERE id = ?1");
    if (!m->bind(1, message).step()) return;
    count = static_cast<MQLONG>(m->integer(0));
    persistent = m->integer(1) != 0;
    const std::span<const std::byte> stored = m->blob(3);
    if (stored.size() != sizeof md) return;  // not a descriptor this store wrote: it stays
    std::memcpy(&md, stored.data(), sizeof md);
    md.Priority = static_cast<MQLONG>(m->integer(2));
    md.BackoutCount = count;
    std::string qmgr;
    if (Query q = db.query("SELECT name FROM qmgr"); q->step()) qmgr = q->text(0);
    body = with_dead_letter_header(md, m->blob(4), source.name, qmgr, reason);
  }
  std::string target_name = backout_destination(source, count, read_qmgr_attributes(db).dead_letter_queue);
  if (target_name.empty()) return;
  std::optional<QueueDef> target;
  std::int64_t target_id = 0;
  MQLONG depth = 0;
  {
    Query t = db.query("SELECT id, type, maxdepth, maxmsgl FROM queues WHERE name = ?1");
    if (t->bind(1, target_name).step()) {
      target.emplace();
      target->name = target_name;
      target->type = static_cast<MQLONG>(t->integer(1));
      target->max_depth = static_cast<MQLONG>(t->integer(2));
      target->max_msg_length = static_cast<MQLONG>(t->integer(3));
      target_id = t->integer(0);
    }
  }
  if (target) {
    // Counted, not taken from the shared area: a move is rare, and the count sees this
    // transaction's own changes.
    Query c = db.query("SELECT count(*) FROM messages WHERE queue = ?1");
    c->bind(1, target_id).step();
    depth = static_cast<MQLONG>(c->integer(0));
  }
  MQLONG refused = backout_refusal(target ? &*target : nullptr, depth, body.size());
  log_backout(source.name, target_name, count, refused);
  if (refused != MQRC_NONE) return;
  // A new row, so that it comes after what the backout queue holds already.
  insert_message(store, target_id, md, persistent, std::as_bytes(std::span(body)));
  db.query("DELETE FROM messages WHERE id = ?1")->bind(1, message).step();
  add_depth(db, queue, -1);
  add_depth(db, target_id, 1);
  note_backout_move(db);
  woken.push_back(target_id);
}

}  // namespace vxlink::mqi::sqlite
