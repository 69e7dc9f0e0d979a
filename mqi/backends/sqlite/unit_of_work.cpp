/*
 * Turns a unit of work into database changes, either directly or after a trip through bytes to
 * another connection. write_unit checks every target queue's limit first, then inserts the puts,
 * deletes the gets and moves the depths. For a handover, encode_offer packs the unit and
 * decode_offer rebuilds it, so both must keep the same order and widths of fields. record_offer
 * stores the offer's number in the table conns within the writer's transaction, which makes a
 * repeated offer recognizable, and recorded_offer reads that number back.
 */
#include "mqi/backends/sqlite/unit_of_work.hpp"

#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/backends/sqlite/store.hpp"
#include "mqi/backends/sqlite/traffic.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <type_traits>

namespace vxlink::mqi::sqlite {

MQLONG UnitOfWork::puts_on(std::int64_t queue) const {
  return static_cast<MQLONG>(std::count_if(puts.begin(), puts.end(), [&](const PendingPut& p) { return p.queue == queue; }));
}

void insert_message(Store& store, std::int64_t queue, const MQMD& md, bool persistent,
                    std::span<const std::byte> body) {
  // Priority, ids and backout count are copied into columns of their own, while `md` keeps the
  // whole descriptor as raw bytes; a change to one of these values in a stored row has to consider
  // both places. Parameters are bound by number, so their order in the chain is free.
  Query ins = store.db().query(
      "INSERT INTO messages(id, queue, priority, persistent, msgid, correlid, backout, md, body) "
      "VALUES (?9, ?1, ?2, ?3, ?4, ?5, ?8, ?6, ?7)");
  ins->bind(9, store.new_id()).bind(1, queue).bind(2, md.Priority).bind(3, persistent ? 1 : 0).bind(8, md.BackoutCount)
      .bind_blob(4, std::as_bytes(std::span(md.MsgId)))
      .bind_blob(5, std::as_bytes(std::span(md.CorrelId)))
      .bind_blob(6, std::as_bytes(std::span(&md, 1)))
      .bind_blob(7, body)
      .step();
}

MQLONG write_unit(Store& store, const UnitOfWork& unit, std::vector<std::int64_t>& woken) {
  Database& db = store.db();
  const std::uint64_t definitions = store.area().definitions();
  // Each queue the unit puts to, with its MAXDEPTH now (kGone: deleted since the put, a closed
  // temporary queue, which takes nothing) and the unit's puts to it. When no queue was defined,
  // altered or deleted since the put, nor so far in this transaction (whose writer may be
  // deleting one and writing this unit for another connection), the put's MAXDEPTH holds.
  constexpr std::int64_t kGone = -1;
  struct Target {
    std::int64_t max_depth = kGone;
    std::int64_t puts = 0;
  };
  std::map<std::int64_t, Target> targets;
  const bool changed_here = db.pending().definitions;
  for (const PendingPut& p : unit.puts) {
    // The first put to a queue settles its limit, and later ones only raise the count. A new
    // Target starts as kGone and stays so when the query below finds no row.
    auto [it, fresh] = targets.try_emplace(p.queue);
    if (fresh) {
      if (p.definitions == definitions && !changed_here) {
        it->second.max_depth = p.max_depth;
      } else if (Query q = db.query("SELECT maxdepth FROM queues WHERE id = ?1"); q->bind(1, p.queue).step()) {
        it->second.max_depth = q->integer(0);
      }
    }
    ++it->second.puts;
  }
  // Every queue is checked before the first insert, so a refusal leaves no part of the unit
  // behind.
  for (const auto& [queue_id, t] : targets) {
    if (t.max_depth == kGone) continue;
    const std::int64_t queue = queue_id;  // clang before 16 cannot capture a structured binding
    const auto got_here = std::count_if(unit.gets.begin(), unit.gets.end(),
                                        [&](const SharedArea::Lock& g) { return g.queue == queue; });
    // The unit's own gets make room for its puts. With a depth of 4998, 5 puts and a MAXDEPTH of
    // 5000, 3 gets lead to exactly 5000 and pass, while 2 gets lead to 5001 and refuse the unit.
    if (store.depth_written(queue) + t.puts - got_here > t.max_depth) return MQRC_BACKED_OUT;
  }
  for (const PendingPut& p : unit.puts) {
    // The lookup never adds an entry, since the first loop entered the queue of every put.
    if (targets[p.queue].max_depth == kGone) continue;
    insert_message(store, p.queue, p.md, p.persistent, p.body);
    note_put(db, p.queue);
    woken.push_back(p.queue);
  }
  for (const SharedArea::Lock& g : unit.gets) delete_got(db, g.message, g.queue);
  // One depth change per queue, however many messages it took: three puts make a single add of 3.
  for (const auto& [queue, t] : targets)
    if (t.max_depth != kGone) add_depth(db, queue, t.puts);
  return MQRC_NONE;
}

// The offered form: a count of puts and of gets, then each put (queue, definitions, MAXDEPTH,
// persistence, descriptor, body length, body) and each get (message, queue), in the machine's own byte order:
// only processes of this machine read it.
namespace {

// Fills a span sized beforehand, moving its start past each value; it never grows, so the size
// computed by encode_offer must match what is written to the byte.
class Writer {
 public:
  explicit Writer(std::span<std::byte> out) : out_(out) {}
  template <typename T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes({reinterpret_cast<const std::byte*>(&v), sizeof v});
  }
  void bytes(std::span<const std::byte> b) {
    assert(b.size() <= out_.size());
    // An empty body may have a null data pointer, which memcpy must not be given even for a length
    // of zero.
    if (!b.empty()) std::memcpy(out_.data(), b.data(), b.size());
    out_ = out_.subspan(b.size());
  }
  bool done() const { return out_.empty(); }

 private:
  std::span<std::byte> out_;
};

[[noreturn]] void damaged() {
  log_line("a unit of work handed over is damaged");
  throw StoreError{MQRC_OBJECT_DAMAGED};
}

// The counterpart of Writer. Every read goes through take(), so a count or length that runs past
// the end finishes in damaged() rather than in a read beyond the span.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> in) : in_(in) {}
  template <typename T>
  T value() {
    T v;
    std::memcpy(&v, take(sizeof v).data(), sizeof v);
    return v;
  }
  // Returns a view into the input, not a copy; decode_offer copies the body out of it.
  std::span<const std::byte> take(std::size_t n) {
    if (n > in_.size()) damaged();
    std::span<const std::byte> b = in_.first(n);
    in_ = in_.subspan(n);
    return b;
  }
  bool done() const { return in_.empty(); }

 private:
  std::span<const std::byte> in_;
};

}  // namespace

bool encode_offer(const UnitOfWork& unit, std::vector<std::byte>& out) {
  // Two 4-byte counts and 16 bytes for each get, so a unit of three gets alone takes 56 bytes. A
  // field added to the writes below has to be added to this sum too.
  std::size_t size = 2 * sizeof(std::uint32_t) + unit.gets.size() * 2 * sizeof(std::int64_t);
  for (const PendingPut& p : unit.puts)
    size += sizeof p.queue + sizeof p.definitions + sizeof p.max_depth + 1 + sizeof p.md + sizeof(std::uint32_t) +
            p.body.size();
  // Checked before `out` is touched, so a unit that is too large leaves it as it was.
  if (size > SharedArea::kOfferBytes) return false;
  out.resize(size);
  Writer w(out);
  w.value(static_cast<std::uint32_t>(unit.puts.size()));
  w.value(static_cast<std::uint32_t>(unit.gets.size()));
  for (const PendingPut& p : unit.puts) {
    w.value(p.queue);
    w.value(p.definitions);
    w.value(p.max_depth);
    w.value(static_cast<std::uint8_t>(p.persistent));
    w.value(p.md);
    w.value(static_cast<std::uint32_t>(p.body.size()));
    w.bytes(p.body);
  }
  for (const SharedArea::Lock& g : unit.gets) {
    w.value(g.message);
    w.value(g.queue);
  }
  assert(w.done());
  return true;
}

UnitOfWork decode_offer(std::span<const std::byte> work) {
  Reader r(work);
  UnitOfWork unit;
  // Initialized left to right, so the count of puts is read first, as it was written.
  const auto puts = r.value<std::uint32_t>(), gets = r.value<std::uint32_t>();
  for (std::uint32_t i = 0; i < puts; ++i) {
    PendingPut& p = unit.puts.emplace_back();
    p.queue = r.value<std::int64_t>();
    p.definitions = r.value<std::uint64_t>();
    p.max_depth = r.value<std::int64_t>();
    p.persistent = r.value<std::uint8_t>() != 0;
    p.md = r.value<MQMD>();
    // The length has to be read before take() is entered, so the body starts right behind it.
    const std::span<const std::byte> body = r.take(r.value<std::uint32_t>());
    p.body.assign(body.begin(), body.end());
    // The unit's flag is not in the bytes and is derived from its puts; since_ms is not carried
    // either and stays 0.
    unit.persistent |= p.persistent;
  }
  for (std::uint32_t i = 0; i < gets; ++i) {
    SharedArea::Lock& g = unit.gets.emplace_back();
    g.message = r.value<std::int64_t>();
    g.queue = r.value<std::int64_t>();
  }
  // Bytes left over mean that the counts do not describe this offer, so it is refused like one
  // that is too short.
  if (!r.done()) damaged();
  return unit;
}

OfferRecord record_offer(Database& db, std::int64_t conn, std::uint32_t epoch, std::uint64_t unit) {
  db.query("UPDATE conns SET offered = ?3 WHERE id = ?1 AND epoch = ?2 AND offered < ?3")
      ->bind(1, conn).bind(2, static_cast<std::int64_t>(epoch)).bind(3, static_cast<std::int64_t>(unit)).step();
  // With 6 recorded, offer 7 changes the row and is to be written. Offer 7 again changes nothing,
  // and the query then finds 7 >= 7: already written. A missing row or another epoch finds no row
  // at all.
  if (db.changes() == 1) return OfferRecord::write;
  Query q = db.query("SELECT offered FROM conns WHERE id = ?1 AND epoch = ?2");
  q->bind(1, conn).bind(2, static_cast<std::int64_t>(epoch));
  return q->step() && q->integer(0) >= static_cast<std::int64_t>(unit) ? OfferRecord::already : OfferRecord::not_theirs;
}

std::uint64_t recorded_offer(Database& db, std::int64_t conn) {
  Query q = db.query("SELECT offered FROM conns WHERE id = ?1");
  // A connection without a row gives 0 as well, the same as one that had no offer written.
  return q->bind(1, conn).step() ? static_cast<std::uint64_t>(q->integer(0)) : 0;
}

}  // namespace vxlink::mqi::sqlite
