#include "mqi/backends/sqlite/session.hpp"

#include "mqi/backends/sqlite/attributes.hpp"
#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/traffic.hpp"
#include "mqi/core/client_made.hpp"
#include "mqi/core/contract.hpp"
#include "mqi/core/log.hpp"
#include "mqi/core/names.hpp"

#include "common/bounded.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
namespace {

MQLONG read_message(Statement& row, int md_col, int body_col, int backout_col, MQMD& md,
                    std::span<std::byte> buffer, MQLONG& data_length, bool accept_truncated) {
  std::span<const std::byte> stored = row.blob(md_col);
  if (stored.size() != sizeof(MQMD)) return MQRC_OBJECT_DAMAGED;
  std::memcpy(&md, stored.data(), sizeof(MQMD));
  md.BackoutCount = static_cast<MQLONG>(row.integer(backout_col));
  return copy_body(row.blob(body_col), buffer, data_length, accept_truncated);
}

// One wake for each message made visible: `queues` names the queue of each.
void wake_each(SharedArea& area, const std::vector<std::int64_t>& queues) {
  for (std::int64_t queue : queues) area.wake(queue);
}

}  // namespace

SqliteSession::SqliteSession(std::string_view qmgr) : store_(qmgr) {
  if (!store_.read_qmgr().running) throw StoreError{MQRC_Q_MGR_NOT_AVAILABLE};
  sweep(store_, 0);
  me_ = this_process();
  const ProcessId& me = me_;
  // The epoch is read under the writer lock, in the transaction that records the connection: a
  // stop is wholly before it (2059) or wholly after it (and then breaks it, 2009).
  MQLONG rc = store_.write(false, [&] {
    QmgrRow row = store_.read_qmgr();
    if (!row.running) return MQRC_Q_MGR_NOT_AVAILABLE;
    epoch_ = row.epoch;
    // A stop or start killed between its commit and its shared half: finish it now.
    if (store_.area().epoch() != row.epoch) store_.area().finish_transition(row.epoch);
    conn_ = store_.new_id();
    Query q = store_.db().query("INSERT INTO conns(id, pid, started, boot, epoch) VALUES (?5, ?1, ?2, ?3, ?4)");
    q->bind(1, me.pid).bind(2, me.start_time).bind(3, me.boot).bind(4, epoch_).bind(5, conn_).step();
    store_.set_connection_epoch(epoch_);
    return MQRC_NONE;
  }, [&] {
    slot_ = store_.area().join(conn_, me_);
    if (slot_ < 0) log_line("too many connections to show their units of work");
  });
  if (rc != MQRC_NONE) throw StoreError{rc};
}

// Called after each change to uow_. The start time is set by the first put or get and kept until
// the unit of work is empty again, when 0 stands for none.
void SqliteSession::publish_uow() {
  if (uow_.empty()) uow_.since_ms = 0;
  else if (uow_.since_ms == 0) uow_.since_ms = now_ms();
  store_.area().publish(slot_, conn_, {uow_.since_ms, static_cast<std::int64_t>(uow_.puts.size())});
}

// Once broken, a session stays so: the flag is never cleared, and the epoch isn't compared again.
bool SqliteSession::is_broken() {
  if (!broken_ && store_.area().epoch() != epoch_) broken_ = true;
  return broken_;
}

// Under the writer lock the row is exact: a stop or a new shared file changes it under the same
// lock, and the shared copy of the epoch may lag behind a stop that was killed half-way.
MQLONG SqliteSession::check_epoch() {
  // The shared copy is compared first because it needs no query; the row is read only when that
  // copy still matches.
  if (is_broken() || store_.current(epoch_) != MQRC_NONE) broken_ = true;
  return broken_ ? MQRC_CONNECTION_BROKEN : MQRC_NONE;
}

// True means that a sweep removed something, so the caller should look for a message again. This
// connection's own locks are passed over.
bool SqliteSession::sweep_if_hidden(std::int64_t queue) {
  // Only a lock whose process died hides a message for good: look for one before sweeping, which
  // reads every connection's row and process.
  bool orphan = false;
  for (const SharedArea::Lock& l : store_.area().locks())
    orphan = orphan || (l.queue == queue && l.conn != conn_ && !alive(l.pid, l.start_time, l.boot));
  return orphan && !sweep(store_, conn_).empty();
}

MQLONG SqliteSession::open(std::string_view name, std::string_view dynamic_name, MQLONG input,
                           bool output, bool /*browse*/, OpenedQueue& out) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  Handle h;
  std::int64_t handle_id = 0;
  MQLONG rc = store_.write(false, [&] {
    if (MQLONG e = check_epoch()) return e;
    Database& db = store_.db();
    std::int64_t owner = 0;
    std::optional<QueueDef> def = read_queue(db, name, h.queue, owner);
    if (!def) return MQRC_UNKNOWN_OBJECT_NAME;
    h.name = name;
    h.default_persistent = def->default_persistent;
    h.default_priority = def->default_priority;
    h.temporary = def->type == MQQT_MODEL || owner != 0;
    bool from_model = def->type == MQQT_MODEL;
    if (from_model) {
      if (MQLONG e = dynamic_queue_name(dynamic_name, h.name)) return e;
      Query clash = db.query("SELECT 1 FROM queues WHERE name = ?1");
      if (clash->bind(1, h.name).step()) return MQRCCF_OBJECT_ALREADY_EXISTS;
      // The temporary queue takes every attribute of its model.
      def->name = h.name;
      def->type = MQQT_LOCAL;
      h.queue = store_.new_id();
      insert_queue(db, h.queue, *def, conn_);
    }
    if (input) {
      Query held = db.query("SELECT input FROM handles WHERE queue = ?1 AND input <> 0");
      held->bind(1, h.queue);
      while (held->step())
        if (inputs_conflict(input, static_cast<MQLONG>(held->integer(0)))) return MQRC_OBJECT_IN_USE;
    }
    handle_id = store_.new_id();
    Query add = db.query("INSERT INTO handles(id, conn, queue, input, output) VALUES (?5, ?1, ?2, ?3, ?4)");
    add->bind(1, conn_).bind(2, h.queue).bind(3, input).bind(4, output ? 1 : 0).bind(5, handle_id).step();
    if (from_model)
      db.query("UPDATE queues SET owner_handle = ?2 WHERE id = ?1")->bind(1, h.queue).bind(2, handle_id).step();
    return MQRC_NONE;
  });
  if (rc != MQRC_NONE) return rc;
  out.id = handle_id;
  out.name = h.name;
  handles_[handle_id] = std::move(h);
  return MQRC_NONE;
}

MQLONG SqliteSession::close(std::int64_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  MQLONG rc = store_.write(false, [&] {
    if (MQLONG e = check_epoch()) return e;
    Database& db = store_.db();
    db.query("DELETE FROM handles WHERE id = ?1")->bind(1, handle).step();
    // Finds a queue only if this very handle created it from a model. Closing another handle on
    // the same queue leaves the queue in place.
    Query q = db.query("SELECT id FROM queues WHERE owner_handle = ?1 AND owner = ?2");
    q->bind(1, handle).bind(2, conn_);
    if (q->step()) drop_queue(db, q->integer(0));
    return MQRC_NONE;
  });
  // After a failed write the handle stays in the map, so the caller can close it again.
  if (rc == MQRC_NONE) handles_.erase(it);
  return rc;
}

MQLONG SqliteSession::put(std::int64_t handle, MQMD& md, bool syncpoint, bool new_msg_id,
                          std::span<const std::byte> body) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  Handle& h = it->second;
  bool persistent = false;
  if (MQLONG rc = put_persistence(md.Persistence, h.default_persistent, h.temporary, persistent)) return rc;
  const MQMD stored = descriptor_to_store(md, persistent, h.default_priority, new_msg_id);

  if (syncpoint) {
    // Checked now against the committed depth and this unit of work; written at the commit.
    MQLONG rc = translated([&] {
      // The limits are read again only when a queue was defined, altered or deleted since.
      if (const std::uint64_t now = store_.area().definitions(); h.definitions != now) {
        Query q = store_.db().query("SELECT maxdepth, maxmsgl FROM queues WHERE id = ?1");
        if (!q->bind(1, h.queue).step()) return MQRC_Q_DELETED;
        h.max_depth = q->integer(0);
        h.max_length = q->integer(1);
        h.definitions = now;
      }
      if (static_cast<std::int64_t>(body.size()) > h.max_length) return MQRC_MSG_TOO_BIG_FOR_Q;
      if (store_.depth(h.queue) + uow_.puts_on(h.queue) >= h.max_depth) return MQRC_Q_FULL;
      uow_.puts.push_back({.queue = h.queue,
                           .md = stored,
                           .body = {body.begin(), body.end()},
                           .persistent = persistent,
                           .definitions = h.definitions,
                           .max_depth = h.max_depth});
      uow_.persistent |= persistent;
      publish_uow();
      return MQRC_NONE;
    });
    if (rc != MQRC_NONE) return rc;
  } else {
    MQLONG rc = store_.write(persistent, [&] {
      if (MQLONG e = check_epoch()) return e;
      Database& db = store_.db();
      Query q = db.query("SELECT maxdepth, maxmsgl FROM queues WHERE id = ?1");
      if (!q->bind(1, h.queue).step()) return MQRC_Q_DELETED;
      if (static_cast<std::int64_t>(body.size()) > q->integer(1)) return MQRC_MSG_TOO_BIG_FOR_Q;
      if (store_.depth(h.queue) >= q->integer(0)) return MQRC_Q_FULL;
      insert_message(store_, h.queue, stored, persistent, body);
      add_depth(db, h.queue, 1);
      note_put(db, h.queue);
      return MQRC_NONE;
    }, [&] { store_.area().wake(h.queue); });
    if (rc != MQRC_NONE) return rc;
  }
  return_put_fields(stored, md);
  return MQRC_NONE;
}

// Probes for the next message nobody holds, claims it in the shared area's lock table (which
// makes it this connection's alone), then reads it; without syncpoint it is deleted in a write
// transaction and the claim dropped. Returns kRetry when another connection was first.
namespace {
// Used only between take and get, which answers it with another pass, so the application doesn't
// see it.
constexpr MQLONG kRetry = -1;

// The lock among `held` on `message`, or none.
const SharedArea::Lock* lock_on(const std::vector<SharedArea::Lock>& held, std::int64_t message) {
  const auto it = std::find_if(held.begin(), held.end(), [&](const SharedArea::Lock& l) { return l.message == message; });
  return it == held.end() ? nullptr : &*it;
}
}  // namespace

MQLONG SqliteSession::take(Handle& h, MQMD& md, const GetRequest& req, std::span<std::byte> buffer,
                           MQLONG& data_length) {
  Database& db = store_.db();
  SharedArea& area = store_.area();
  bool by_msgid = !all_zero(md.MsgId, sizeof md.MsgId);
  bool by_correlid = !all_zero(md.CorrelId, sizeof md.CorrelId);
  std::int64_t id = 0, backout = 0;
  bool persistent = false;
  // Read before the snapshot starts: a message taken by another connection after it started has
  // had its lock released by the time our claim succeeds, which moves this count.
  std::uint64_t releases = area.release_count();
  std::optional<ReadTransaction> reading(std::in_place, db);
  // A message ahead of the one found, locked by a process that is gone, comes back once swept:
  // it is swept now, so that its order holds however long nobody else would.
  bool ahead_gone = false;
  {
    // Asking for one row more than there are locked messages on the queue always reaches a free
    // message when there is one.
    const std::vector<SharedArea::Lock> held = area.held_on(h.queue);
    Query q = (by_msgid || by_correlid)
                  ? db.query("SELECT id, persistent, backout FROM messages WHERE queue = ?1 "
                             "AND (?2 IS NULL OR msgid = ?2) AND (?3 IS NULL OR correlid = ?3) "
                             "ORDER BY priority DESC, id LIMIT ?4")
                  : db.query("SELECT id, persistent, backout FROM messages WHERE queue = ?1 "
                             "ORDER BY priority DESC, id LIMIT ?4");
    q->bind(1, h.queue).bind(4, static_cast<std::int64_t>(held.size()) + 1);
    if (by_msgid) q->bind_blob(2, std::as_bytes(std::span(md.MsgId)));
    if (by_correlid) q->bind_blob(3, std::as_bytes(std::span(md.CorrelId)));
    while (id == 0 && q->step()) {
      if (const SharedArea::Lock* lock = lock_on(held, q->integer(0))) {
        ahead_gone = ahead_gone || (lock->conn != conn_ && gone(lock->pid, lock->boot));
        continue;
      }
      id = q->integer(0);
      persistent = q->integer(1) != 0;
      backout = q->integer(2);
    }
  }
  if (ahead_gone) {
    reading.reset();  // the sweep writes
    sweep(store_, conn_);
    return kRetry;
  }
  if (id == 0) return MQRC_NO_MSG_AVAILABLE;
  SharedArea::Lock lock{id, h.queue, conn_, me_.pid, me_.start_time, boot_key(), backout};
  SharedArea::Claim claimed = area.claim(lock);
  if (claimed == SharedArea::Claim::held) return kRetry;
  if (claimed == SharedArea::Claim::full) {
    log_line("too many messages held under syncpoint");
    return MQRC_RESOURCE_PROBLEM;
  }
  // A stop releases every lock after it moved the epoch: checking now catches a claim made after.
  // A replaced shared file holds none of this connection's locks: a claim in the old one is
  // nobody's to respect.
  if (is_broken() || store_.area_replaced()) {
    broken_ = true;
    area.release_message(id);
    return MQRC_CONNECTION_BROKEN;
  }
  auto read_it = [&] {
    Query q = db.query("SELECT md, body, backout FROM messages WHERE id = ?1");
    if (!q->bind(1, id).step()) return kRetry;  // deleted before the claim
    return read_message(*q, 0, 1, 2, md, buffer, data_length, req.accept_truncated);
  };
  auto failed = [](MQLONG rc) { return rc == kRetry || completion_of(rc) == MQCC_FAILED; };
  MQLONG rc = MQRC_NONE;
  if (get_under_syncpoint(req, persistent)) {
    // The claim is the lock of the unit of work: nothing is written to the database. When a lock
    // was released since the snapshot began, the message may be gone: read from a new snapshot.
    if (area.release_count() != releases) reading.reset();
    rc = translated(read_it);
    if (!failed(rc)) {
      // The count as read, when a backout moved it since the probe's snapshot.
      if (md.BackoutCount != lock.backout) {
        lock.backout = md.BackoutCount;
        area.note_backout(id, lock.backout);
      }
      uow_.gets.push_back(lock);
      uow_.persistent |= persistent;
      publish_uow();
      return rc;
    }
  } else {
    reading.reset();  // a write transaction starts from the newest snapshot
    rc = store_.write(persistent, [&] {
      if (MQLONG e = check_epoch()) return e;
      MQLONG got = read_it();
      if (failed(got)) return got;
      db.query("DELETE FROM messages WHERE id = ?1")->bind(1, id).step();
      add_depth(db, h.queue, -1);
      note_get(db, h.queue);
      return got;
    });
  }
  if (rc == MQRC_TRUNCATED_MSG_FAILED) {
    // A get that fails on size is a delivery attempt, counted as a backout is: a message no
    // reader's buffer can take reaches BOTHRESH and moves on instead of blocking its queue.
    reading.reset();
    lock.backout = md.BackoutCount;
    std::vector<std::int64_t> woken;
    bool released = false;
    MQLONG counted = store_.write(false, [&] {
      if (MQLONG e = check_epoch()) return e;
      back_out_locks(store_, {lock}, woken, MQRC_TRUNCATED_MSG_FAILED);
      return MQRC_NONE;
    }, [&] {
      area.release_message(id);
      released = true;
    });
    if (!released) area.release_message(id);
    wake_each(area, woken);
    return counted != MQRC_NONE ? counted : rc;
  }
  area.release_message(id);
  return rc;
}

MQLONG SqliteSession::browse(Handle& h, MQMD& md, const GetRequest& req, std::span<std::byte> buffer,
                             MQLONG& data_length) {
  if (req.browse_first) h.cursor = false;
  // After the cursor come the rest of its priority, then the lower priorities: each a range of
  // the index (queue, priority DESC, id), so that a step seeks instead of scanning from the head
  // (one condition joining both halves with OR makes SQLite scan the cursor's whole priority).
  // Asking for one row more than there are locked messages on the queue always reaches a free
  // message in a range that has one.
  const std::vector<SharedArea::Lock> held = store_.area().held_on(h.queue);
  Database& db = store_.db();
  auto shown = [&](Query& q) -> std::optional<MQLONG> {
    q->bind(1, h.queue).bind(4, static_cast<std::int64_t>(held.size()) + 1);
    while (q->step()) {
      if (lock_on(held, q->integer(4))) continue;
      MQLONG rc = read_message(*q, 0, 1, 2, md, buffer, data_length, req.accept_truncated);
      if (rc != MQRC_TRUNCATED_MSG_FAILED && rc != MQRC_OBJECT_DAMAGED) {
        h.cursor = true;
        h.cursor_priority = q->integer(3);
        h.cursor_id = q->integer(4);
      }
      return rc;
    }
    return std::nullopt;
  };
  if (!h.cursor) {
    Query q = db.query("SELECT md, body, backout, priority, id FROM messages WHERE queue = ?1 "
                       "ORDER BY priority DESC, id LIMIT ?4");
    return shown(q).value_or(MQRC_NO_MSG_AVAILABLE);
  }
  ReadTransaction reading(db);  // both ranges of one snapshot
  {
    Query q = db.query("SELECT md, body, backout, priority, id FROM messages WHERE queue = ?1 "
                       "AND priority = ?2 AND id > ?3 ORDER BY id LIMIT ?4");
    q->bind(2, h.cursor_priority).bind(3, h.cursor_id);
    if (std::optional<MQLONG> rc = shown(q)) return *rc;
  }
  Query q = db.query("SELECT md, body, backout, priority, id FROM messages WHERE queue = ?1 "
                     "AND priority < ?2 ORDER BY priority DESC, id LIMIT ?4");
  q->bind(2, h.cursor_priority);
  return shown(q).value_or(MQRC_NO_MSG_AVAILABLE);
}

MQLONG SqliteSession::get(std::int64_t handle, MQMD& md, const GetRequest& req,
                          std::span<std::byte> buffer, MQLONG& data_length) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  Handle& h = it->second;
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(req.wait_ms < 0 ? 0 : req.wait_ms);
  MQMD asked = md;
  const bool browsing = req.browse_first || req.browse_next;
  const bool choosy = browsing || !all_zero(md.MsgId, sizeof md.MsgId) || !all_zero(md.CorrelId, sizeof md.CorrelId);
  // A wake this get was given and did not use goes on to another sleeper, however the get ends.
  struct Owed {
    SharedArea& area;
    std::int64_t queue;
    bool owed = false;
    ~Owed() {
      if (owed) area.pass_wake(queue);
    }
  } wake{store_.area(), h.queue};
  try {
    for (;;) {
      if (is_broken()) return MQRC_CONNECTION_BROKEN;
      std::uint32_t seen = store_.area().wake_value(h.queue);
      md = asked;
      MQLONG rc = browsing ? browse(h, md, req, buffer, data_length) : take(h, md, req, buffer, data_length);
      if (rc == kRetry) continue;
      if (rc == MQRC_NONE || rc == MQRC_TRUNCATED_MSG_ACCEPTED) wake.owed = false;  // taken
      if (rc != MQRC_NO_MSG_AVAILABLE) return rc;
      if (std::exchange(wake.owed, false)) store_.area().pass_wake(h.queue);
      md = asked;
      // Messages locked by a connection whose process died come back once someone sweeps.
      if (sweep_if_hidden(h.queue)) continue;
      if (!(req.options & MQGMO_WAIT)) return MQRC_NO_MSG_AVAILABLE;
      int slice = 1000;
      if (req.wait_ms != MQWI_UNLIMITED) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return MQRC_NO_MSG_AVAILABLE;
        slice = static_cast<int>(std::min<long long>(left, slice));
      }
      wake.owed = store_.area().wait_for_change(h.queue, seen, slice, choosy);
      // Nothing wakes the waiters of a shared file that was replaced: they learn it here.
      if (store_.area_replaced()) {
        broken_ = true;
        return MQRC_CONNECTION_BROKEN;
      }
    }
  } catch (const StoreError& e) {
    return e.reason;
  }
}

// A commit may be written by whoever holds the writer lock when this connection queues for it
// (SharedArea::Offer).
const SharedArea::Offer* SqliteSession::commit_offer() {
  if (!encode_offer(uow_, offer_work_)) return nullptr;
  offer_ = SharedArea::Offer{.conn = conn_, .epoch = epoch_, .durable = uow_.persistent, .unit = ++offers_,
                             .work = offer_work_};
  return &offer_;
}

MQLONG SqliteSession::settle_uow(bool commit) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  if (uow_.empty()) return MQRC_NONE;
  std::vector<std::int64_t> woken;
  MQLONG rc = MQRC_NONE;
  bool written = false;  // committed, even when the sync after it failed
  if (commit) {
    std::vector<std::int64_t> put_on;
    const SharedArea::Offer* offer = commit_offer();
    rc = store_.write(uow_.persistent, [&] {
      if (MQLONG e = check_epoch()) return e;
      put_on.clear();
      return write_unit(store_, uow_, put_on);
    }, [&] {
      // Visible from the commit on: getters wake now, while the sync runs, and their own commits
      // wait for a sync that covers this one's too.
      store_.area().release(conn_);
      written = true;
      wake_each(store_.area(), put_on);
    }, offer);
  } else if (!uow_.gets.empty()) {
    rc = store_.write(false, [&] {
      if (MQLONG e = check_epoch()) return e;
      woken.clear();
      back_out_locks(store_, uow_.gets, woken, MQRC_BACKED_OUT);
      return MQRC_NONE;
    }, [&] { store_.area().release(conn_); });
  }
  if (rc == MQRC_BACKED_OUT && !written) {
    // A queue filled past its MAXDEPTH since the unit's puts: the whole unit goes back, as at
    // MQBACK, and the commit says so.
    uow_.puts.clear();
    if (MQLONG back = settle_uow(false); back != MQRC_NONE) return back;
    uow_ = UnitOfWork{};
    publish_uow();
    return MQRC_BACKED_OUT;
  }
  if (rc != MQRC_NONE && !written) return rc;
  wake_each(store_.area(), woken);
  uow_ = UnitOfWork{};
  publish_uow();
  return rc;
}

MQLONG SqliteSession::commit() { return settle_uow(true); }
MQLONG SqliteSession::backout() { return settle_uow(false); }

MQLONG SqliteSession::inquire(std::string_view pattern, MQLONG type, std::vector<QueueStatus>& out) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  if (!valid_pattern(pattern)) return MQRC_UNKNOWN_OBJECT_NAME;
  try {
    sweep(store_, conn_);
    Database& db = store_.db();
    enum Column { kId, kName, kType, kOwner, kAttributes };
    Query q = db.query("SELECT id, name, type, owner, " VXLINK_QUEUE_COLUMNS " FROM queues ORDER BY name");
    while (q->step()) {
      std::string_view name = q->text(kName);
      MQLONG qtype = static_cast<MQLONG>(q->integer(kType));
      if (!inquired(name, qtype, pattern, type)) continue;
      QueueStatus s;
      // REPLICATED stays unset, since a queue manager on one machine has nothing to replicate onto.
      s.def.name = name;
      s.def.type = qtype;
      read_queue_columns(*q, kAttributes, s.def);
      read_queue_attributes(db, s.def);
      s.temporary = q->integer(kOwner) != 0;
      read_traffic(db, store_.area(), q->integer(kId), s);
      // This connection's own uncommitted puts count; other connections' are not seen.
      MQLONG own = uow_.puts_on(q->integer(kId));
      s.current_depth = static_cast<MQLONG>(store_.depth(q->integer(kId))) + own;
      s.uncommitted = static_cast<MQLONG>(store_.area().locks_on(q->integer(kId))) + own;
      Query o = db.query("SELECT count(CASE WHEN input <> 0 THEN 1 END), count(CASE WHEN output <> 0 THEN 1 END) "
                         "FROM handles WHERE queue = ?1");
      o->bind(1, q->integer(kId)).step();
      s.input_handles = static_cast<MQLONG>(o->integer(0));
      s.output_handles = static_cast<MQLONG>(o->integer(1));
      out.push_back(std::move(s));
    }
  } catch (const StoreError& e) {
    return e.reason;
  }
  return out.empty() ? MQRC_UNKNOWN_OBJECT_NAME : MQRC_NONE;
}

MQLONG SqliteSession::define(const QueueDef& def, bool replace, bool alter) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  if (!valid_queue_name(def.name)) return MQRC_OBJECT_NAME_ERROR;
  return store_.write(true, [&] {
    if (MQLONG e = check_epoch()) return e;
    Database& db = store_.db();
    Query q = db.query("SELECT id, type FROM queues WHERE name = ?1");
    const bool exists = q->bind(1, def.name).step();
    const auto existing_type = exists ? std::optional(static_cast<MQLONG>(q->integer(1))) : std::nullopt;
    if (MQLONG refused = define_refusal(existing_type, def.type, replace, alter)) return refused;
    if (exists) update_queue(db, def);
    else insert_queue(db, store_.new_id(), def);
    definitions_changed(db);
    return MQRC_NONE;
  });
}

// Open handles and locked messages block removal whatever purge says; purge only permits deleting
// a queue that still holds messages. The checks and the deletion share one transaction, so no open
// can slip in between.
MQLONG SqliteSession::remove(std::string_view name, bool purge) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  return store_.write(true, [&] {
    if (MQLONG e = check_epoch()) return e;
    Database& db = store_.db();
    Query q = db.query("SELECT id FROM queues WHERE name = ?1");
    if (!q->bind(1, name).step()) return MQRC_UNKNOWN_OBJECT_NAME;
    std::int64_t id = q->integer(0);
    if (db.query("SELECT 1 FROM handles WHERE queue = ?1")->bind(1, id).step()) return MQRC_OBJECT_IN_USE;
    if (store_.area().locks_on(id) > 0) return MQRC_OBJECT_IN_USE;
    if (store_.depth(id) > 0 && !purge) return MQRC_Q_NOT_EMPTY;
    drop_queue(db, id);
    return MQRC_NONE;
  });
}

MQLONG SqliteSession::clear(std::string_view name) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  return store_.write(true, [&] {
    if (MQLONG e = check_epoch()) return e;
    Database& db = store_.db();
    Query q = db.query("SELECT id, type FROM queues WHERE name = ?1");
    if (!q->bind(1, name).step()) return MQRC_UNKNOWN_OBJECT_NAME;
    // Refuses models and other types before anything is deleted. Like remove, clear also requires
    // that nobody has the queue open or holds one of its messages.
    if (q->integer(1) != MQQT_LOCAL) return MQRC_OBJECT_TYPE_ERROR;
    std::int64_t id = q->integer(0);
    if (db.query("SELECT 1 FROM handles WHERE queue = ?1")->bind(1, id).step()) return MQRC_OBJECT_IN_USE;
    if (store_.area().locks_on(id) > 0) return MQRC_OBJECT_IN_USE;
    db.query("DELETE FROM messages WHERE queue = ?1")->bind(1, id).step();
    // Counted anew after the DELETE, in the same transaction, so the stored depth can't differ
    // from the rows left.
    recount_depth(db, id);
    return MQRC_NONE;
  });
}

MQLONG SqliteSession::inquire_qmgr(QmgrAttributes& out) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  return translated([&] {
    // This replaces the whole structure, so the counters, which come from the shared area and not
    // from the table, have to be filled in afterwards.
    out = read_qmgr_attributes(store_.db());
    out.counters = qmgr_counters(store_.area());
    return MQRC_NONE;
  });
}

MQLONG SqliteSession::alter_qmgr(const QmgrAttributes& attributes) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  return store_.write(true, [&] {
    if (MQLONG e = check_epoch()) return e;
    // Writes only what the attributes table keeps for the queue manager. The counters in the same
    // structure are ignored.
    write_qmgr_attributes(store_.db(), attributes);
    return MQRC_NONE;
  });
}

MQLONG SqliteSession::connections(std::vector<ConnectionInfo>& out) {
  if (is_broken()) return MQRC_CONNECTION_BROKEN;
  return translated([&] {
    sweep(store_, conn_);
    std::vector<SharedArea::Lock> locks = store_.area().locks();
    Query q = store_.db().query("SELECT c.id, c.pid, c.started, count(h.id), c.boot, "
                                "(SELECT group_concat(name, char(10)) FROM (SELECT DISTINCT qu.name FROM handles hq "
                                "JOIN queues qu ON qu.id = hq.queue WHERE hq.conn = c.id ORDER BY qu.name)) "
                                "FROM conns c LEFT JOIN handles h ON h.conn = c.id GROUP BY c.id ORDER BY c.id");
    while (q->step()) {
      ConnectionInfo c;
      c.id = q->integer(0);
      c.pid = q->integer(1);
      c.started_ms = started_ms(q->integer(2));
      c.handles = static_cast<MQLONG>(q->integer(3));
      const ProcessOwner owner = owner_of({static_cast<pid_t>(c.pid), q->integer(2), std::string(q->text(4))});
      c.program = owner.program;
      c.user = owner.user;
      for (std::string_view names = q->text(5); !names.empty();) {
        const std::size_t nl = names.find('\n');
        c.queues.emplace_back(names.substr(0, nl));
        names.remove_prefix(nl == std::string_view::npos ? names.size() : nl + 1);
      }
      c.held = static_cast<MQLONG>(std::count_if(locks.begin(), locks.end(), [&](const SharedArea::Lock& l) { return l.conn == c.id; }));
      if (std::optional<SharedArea::UnitOfWorkView> uow = store_.area().unit_of_work(c.id)) {
        c.uow_known = true;
        c.uow_started_ms = uow->since_ms;
        c.uow_puts = static_cast<MQLONG>(uow->puts);
      }
      out.push_back(c);
    }
    return MQRC_NONE;
  });
}

MQLONG SqliteSession::disconnect() {
  // Broken: its locks are the stop's to release (and count), or they live in a shared file no
  // longer in use, where the connections since cannot see them: then it counts their backouts.
  if (is_broken()) {
    if (!uow_.gets.empty() && store_.area_replaced())
      translated([&] {
        store_.count_backouts_unshared(uow_.gets);
        return MQRC_NONE;
      });
    uow_ = UnitOfWork{};
    return MQRC_CONNECTION_BROKEN;
  }
  MQLONG rc = commit_or_back_out(*this);
  MQLONG dropped = store_.write(false, [&] {
    if (MQLONG e = check_epoch()) return e;
    drop_connection(store_.db(), conn_);
    return MQRC_NONE;
  }, [&] {
    store_.area().release(conn_);  // anything a failed commit and backout left
    store_.area().leave(conn_);
  });
  handles_.clear();
  uow_ = UnitOfWork{};
  return rc != MQRC_NONE ? rc : dropped;
}

}  // namespace vxlink::mqi::sqlite
