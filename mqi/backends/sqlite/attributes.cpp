/*
 * Maps queue definitions to and from two places, the fixed columns of a queue's row and keyed rows
 * of the attributes table, and moves messages that were backed out too often. The kQueueAttributes
 * table drives both directions: each entry says where its value lives, and the loops handle only
 * the entries of their own kind. Because columns are bound and read by position, the table order
 * and the SQL column list must agree, which is checked at compile time. The move reads the same
 * attributes to find its threshold and destination, then rewrites the message and both depths in
 * the caller's transaction.
 */
#include "mqi/backends/sqlite/attributes.hpp"

#include "mqi/backends/sqlite/store.hpp"
#include "mqi/backends/sqlite/traffic.hpp"
#include "mqi/backends/sqlite/unit_of_work.hpp"
#include "mqi/core/backout.hpp"
#include "mqi/core/dead_letter.hpp"
#include "mqi/core/log.hpp"
#include "mqi/core/queue_attributes.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace vxlink::mqi::sqlite {
namespace {

constexpr std::string_view kQmgrObject = "";

// The column attributes of kQueueAttributes, in order, are those VXLINK_QUEUE_COLUMNS names.
constexpr bool columns_match(std::string_view listed) {
  // Consumes the list one name at a time: "maxdepth, maxmsgl, ..." loses "maxdepth", must then
  // continue with ", ", and loses those two characters as well. A name that merely begins with a
  // column's name therefore fails.
  std::size_t count = 0;
  for (const QueueAttribute& a : kQueueAttributes) {
    if (a.embedded != EmbeddedStorage::column) continue;
    if (!listed.starts_with(a.column)) return false;
    listed.remove_prefix(a.column.size());
    if (!listed.empty() && !listed.starts_with(", ")) return false;
    listed.remove_prefix(listed.empty() ? 0 : 2);
    ++count;
  }
  // The count is fixed because the statements below write their parameter numbers out by hand: a
  // sixth column needs new placeholders in the INSERT and the UPDATE.
  return listed.empty() && count == 5;
}
static_assert(columns_match(VXLINK_QUEUE_COLUMNS), "the statements below bind the five columns of queues in order");

void set(Database& db, std::string_view object, std::string_view name, std::string_view value) {
  db.query("INSERT OR REPLACE INTO attributes(object, name, value) VALUES (?1, ?2, ?3)")
      ->bind(1, object).bind(2, name).bind(3, value).step();
}

template <typename F>
void each(Database& db, std::string_view object, F&& take) {
  Query q = db.query("SELECT name, value FROM attributes WHERE object = ?1");
  q->bind(1, object);
  while (q->step()) take(q->text(0), q->text(1));
}

// A stored value that does not parse stops the read with an error instead of leaving the default
// in place, so damage is not mistaken for a setting.
void set_stored(const QueueAttribute& a, std::string_view value, QueueDef& def) {
  if (set_stored_value(a, value, def)) return;
  log_line("the store holds a value of " + std::string(a.keyword) + " that is not valid", def.name);
  throw StoreError{MQRC_OBJECT_DAMAGED};
}

// Binds the column attributes of `def` from parameter `first` on.
void bind_columns(Statement& s, int first, const QueueDef& def) {
  // The parameter number advances only for column attributes, so keyed entries between them in the
  // table leave no gap.
  for (const QueueAttribute& a : kQueueAttributes)
    if (a.embedded == EmbeddedStorage::column) s.bind(first++, stored_value(a, def));
}

void write_keyed(Database& db, const QueueDef& def) {
  for (const QueueAttribute& a : kQueueAttributes)
    if (a.embedded == EmbeddedStorage::keyed) set(db, def.name, a.keyword, stored_value(a, def));
}

}  // namespace

void read_queue_columns(const Statement& row, int first, QueueDef& def) {
  for (const QueueAttribute& a : kQueueAttributes)
    if (a.embedded == EmbeddedStorage::column) set_stored(a, row.text(first++), def);
}

void read_queue_attributes(Database& db, QueueDef& def) {
  each(db, def.name, [&](std::string_view name, std::string_view value) {
    // A row of an attribute this build does not know (written by a newer one) is left alone.
    const QueueAttribute* a = find_queue_attribute(name);
    // A keyed row that carries the name of a column attribute is passed over too, so it cannot
    // override the value from the queue's row.
    if (a && a->embedded == EmbeddedStorage::keyed) set_stored(*a, value, def);
  });
}

std::optional<QueueDef> read_queue(Database& db, std::string_view name, std::int64_t& id, std::int64_t& owner) {
  QueueDef def;
  def.name = name;
  {
    Query q = db.query("SELECT id, type, owner, " VXLINK_QUEUE_COLUMNS " FROM queues WHERE name = ?1");
    if (!q->bind(1, name).step()) return std::nullopt;
    id = q->integer(0);
    def.type = static_cast<MQLONG>(q->integer(1));
    owner = q->integer(2);
    // Columns 0 to 2 are id, type and owner, so the attributes start at 3. Adding a column to the
    // SELECT before them means moving this index.
    read_queue_columns(*q, 3, def);
  }
  read_queue_attributes(db, def);
  return def;
}

void insert_queue(Database& db, std::int64_t id, const QueueDef& def, std::int64_t owner) {
  Query q = db.query("INSERT INTO queues(id, name, type, owner, " VXLINK_QUEUE_COLUMNS
                     ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  // Parameters 1 to 4 are the row's identity, and the five attributes follow as 5 to 9.
  q->bind(1, id).bind(2, def.name).bind(3, def.type);
  // No owner is stored as NULL, which SQLite reads back as the integer 0, the value read_queue
  // reports for none.
  if (owner != 0) q->bind(4, owner);
  else q->bind_null(4);
  bind_columns(*q, 5, def);
  q->step();
  write_keyed(db, def);
}

void update_queue(Database& db, const QueueDef& def) {
  // Type and owner stay as they were created. The name takes ?1, so the attributes begin at 2
  // here, not at 5.
  Query q = db.query("UPDATE queues SET (" VXLINK_QUEUE_COLUMNS ") = (?2, ?3, ?4, ?5, ?6) WHERE name = ?1");
  q->bind(1, def.name);
  bind_columns(*q, 2, def);
  q->step();
  write_keyed(db, def);
}

void write_qmgr_attributes(Database& db, const QmgrAttributes& attributes) {
  set(db, kQmgrObject, "DEADQ", attributes.dead_letter_queue);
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
  QueueDef source;
  {
    Query q = db.query("SELECT name FROM queues WHERE id = ?1");
    if (!q->bind(1, queue).step()) return;
    source.name = q->text(0);
  }
  // Only the name and the keyed attributes of the source are filled in; its column attributes keep
  // their defaults and must not be relied on below.
  read_queue_attributes(db, source);
  // A threshold of zero or less turns the move off before the message is looked at.
  if (source.backout_threshold <= 0) return;
  MQLONG count = 0;
  {
    Query m = db.query("SELECT backout FROM messages WHERE id = ?1");
    if (!m->bind(1, message).step()) return;
    count = static_cast<MQLONG>(m->integer(0));
  }
  // An empty name means there is nowhere to move the message, so it stays on its queue.
  std::string target_name = backout_destination(source, count, read_qmgr_attributes(db).dead_letter_queue);
  if (target_name.empty()) return;
  // It moves, if its queue can take it: as it will arrive there, behind its dead-letter header.
  bool persistent = false;
  MQMD md;
  std::string body;
  {
    Query m = db.query("SELECT persistent, priority, md, body FROM messages WHERE id = ?1");
    if (!m->bind(1, message).step()) return;
    persistent = m->integer(0) != 0;
    const std::span<const std::byte> stored = m->blob(2);
    if (stored.size() != sizeof md) return;  // not a descriptor this store wrote: it stays
    std::memcpy(&md, stored.data(), sizeof md);
    // The priority column and the count just read replace what the stored descriptor says, before
    // the header is built and the new row is written from it.
    md.Priority = static_cast<MQLONG>(m->integer(1));
    md.BackoutCount = count;
    std::string qmgr;
    if (Query q = db.query("SELECT name FROM qmgr"); q->step()) qmgr = q->text(0);
    // The body is built inside this block because the blob is a span that owns nothing, and its
    // row is gone once the statement ends.
    body = with_dead_letter_header(md, m->blob(3), source.name, qmgr, reason);
  }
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
  if (target) depth = static_cast<MQLONG>(store.depth_written(target_id));  // this transaction's moves included
  // A missing target is passed as null, so that case gets a reason and a log line like any other
  // refusal. The size tested includes the dead-letter header.
  MQLONG refused = backout_refusal(target ? &*target : nullptr, depth, body.size());
  log_backout(source.name, target_name, count, refused);
  // Nothing has been written up to here, so a refused message stays where it was with its count
  // intact.
  if (refused != MQRC_NONE) return;
  // A new row, so that it comes after what the backout queue holds already.
  insert_message(store, target_id, md, persistent, std::as_bytes(std::span(body)));
  db.query("DELETE FROM messages WHERE id = ?1")->bind(1, message).step();
  // One down and one up keeps the depths in step with the row that was deleted and the one
  // inserted.
  add_depth(db, queue, -1);
  add_depth(db, target_id, 1);
  note_backout_move(db);
  // Reached only after a completed move. The list is not checked for duplicates, so several moves
  // to one queue add it several times.
  woken.push_back(target_id);
}

}  // namespace vxlink::mqi::sqlite
