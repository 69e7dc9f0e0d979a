#include "mqi/backends/amqp/session.hpp"

#include "mqi/backends/amqp/catalogue_queue.hpp"
#include "mqi/core/backout.hpp"
#include "mqi/core/client_made.hpp"
#include "mqi/core/contract.hpp"
#include "mqi/core/dead_letter.hpp"
#include "mqi/core/log.hpp"
#include "mqi/core/names.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace vxlink::mqi::amqp {
namespace {

// What this process knows of the BackoutCount of messages it gave back, by message id, until it
// gets them for good. A classic queue only flags a message delivered before, so for those the
// count itself is kept; a quorum queue counts every return itself, so for those what is kept is
// the correction to its count: minus the returns that were no delivery attempt (a browse, a
// selection passing a message over, a window given back), plus the attempts that returned
// nothing (a get that did not fit, on a message kept in this process's window). Bounded: past
// the cap it starts again, and what it forgot counts as the broker says.
class BackoutMemory {
 public:
  void remember(const std::string& id, MQLONG count) {
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    make_room();
    counts_[id] = count;
  }
  void correct(const std::string& id, MQLONG by) {
    if (id.empty()) return;
    std::lock_guard lock(mutex_);
    make_room();
    corrections_[id] += by;
  }
  void forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    counts_.erase(id);
    corrections_.erase(id);
  }
  // The count of a message the broker counted `broker_count` times (quorum queues), or only
  // flagged as `redelivered` (classic queues: 1 when this process does not know it).
  MQLONG count(const std::string& id, bool redelivered, MQLONG broker_count, bool counted) {
    std::lock_guard lock(mutex_);
    if (counted) {
      auto it = corrections_.find(id);
      return std::max<MQLONG>(broker_count + (it == corrections_.end() ? 0 : it->second), 0);
    }
    if (!redelivered) return 0;
    auto it = counts_.find(id);
    return it == counts_.end() ? 1 : it->second;
  }

 private:
  static constexpr std::size_t kCap = 65536;
  void make_room() {
    if (counts_.size() + corrections_.size() < kCap) return;
    counts_.clear();
    corrections_.clear();
  }
  std::mutex mutex_;
  std::map<std::string, MQLONG> counts_;
  std::map<std::string, MQLONG> corrections_;
};

// Built on first use, which C++ makes thread-safe. Sessions on different threads reach the same
// object, hence the mutex inside it.
BackoutMemory& backouts() {
  static BackoutMemory memory;
  return memory;
}

// The explicit length keeps zero bytes inside the id. The result is a binary map key, not text to
// print.
std::string id_of(const Delivery& d) {
  return std::string(reinterpret_cast<const char*>(d.md.MsgId), sizeof d.md.MsgId);
}

// An all-zero field in `asked` means "do not select by this". With only CorrelId set, MsgId is not
// compared; with both set, both must be equal.
bool matches(const MQMD& asked, const Delivery& d) {
  bool by_msgid = !all_zero(asked.MsgId, sizeof asked.MsgId);
  bool by_correlid = !all_zero(asked.CorrelId, sizeof asked.CorrelId);
  if (!by_msgid && !by_correlid) return true;
  return (!by_msgid || std::memcmp(asked.MsgId, d.md.MsgId, sizeof asked.MsgId) == 0) &&
         (!by_correlid || std::memcmp(asked.CorrelId, d.md.CorrelId, sizeof asked.CorrelId) == 0);
}

// take() uses this to choose between polling and a waiting consumer.
bool selecting(const MQMD& asked) {
  return !all_zero(asked.MsgId, sizeof asked.MsgId) || !all_zero(asked.CorrelId, sizeof asked.CorrelId);
}

// The BackoutCount of a delivery from a queue that is `replicated` (a quorum queue counts its
// deliveries) or not. A message moved to a backout queue carries its count in its descriptor.
MQLONG backout_count_of(const Delivery& d, bool replicated) {
  const MQLONG carried = d.has_md ? d.md.BackoutCount : 0;
  const MQLONG known = backouts().count(id_of(d), d.redelivered, d.delivery_count, replicated);
  return replicated ? carried + known : std::max(carried, known);
}

// The descriptor of a delivery, with the persistence and priority the broker gives and its
// BackoutCount.
MQMD descriptor_of(const Delivery& d, bool replicated) {
  MQMD md = d.md;
  md.Persistence = d.persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  md.Priority = d.priority;
  md.BackoutCount = backout_count_of(d, replicated);
  return md;
}

// The descriptor of a copy of `d` that mqi publishes, carrying BackoutCount `count`.
MQMD carried_descriptor(const Delivery& d, MQLONG count) {
  MQMD md = d.md;
  md.BackoutCount = count;
  md.Persistence = d.persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  md.Priority = d.priority;
  return md;
}

// A message this process gives back without a delivery attempt: its count stays as it is.
void given_back_uncounted(const Delivery& d, bool replicated) {
  if (replicated) backouts().correct(id_of(d), -1);
  else backouts().remember(id_of(d), backout_count_of(d, false));
}

std::span<const std::byte> body_of(const Delivery& d) { return std::as_bytes(std::span(d.body)); }

}  // namespace

AmqpSession::AmqpSession(std::unique_ptr<Link> link, std::string_view qmgr, CatalogueKind kind)
    : link_(std::move(link)), qmgr_(qmgr), catalogue_kind_(kind) {}

MQLONG AmqpSession::connect(const Address& address, std::string_view qmgr, std::unique_ptr<Session>& out) {
  std::unique_ptr<Link> link;
  if (MQLONG rc = Link::open(address, link)) return rc;
  CatalogueKind kind = CatalogueKind::message;
  MQLONG rc = find_catalogue(*link, qmgr, kind);
  if (rc != MQRC_NONE) return rc == MQRC_CONNECTION_BROKEN ? MQRC_Q_MGR_NOT_AVAILABLE : rc;
  out.reset(new AmqpSession(std::move(link), qmgr, kind));
  return MQRC_NONE;
}

MQLONG AmqpSession::open(std::string_view name, std::string_view dynamic_name, MQLONG input,
                         bool output, bool browse, OpenedQueue& out) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  Catalogue queues;
  if (MQLONG rc = load_catalogue(*link_, qmgr_, catalogue_kind_, queues)) return rc == MQRC_Q_MGR_NOT_AVAILABLE ? MQRC_CONNECTION_BROKEN : rc;
  const QueueDef* def = find_queue(queues, name);
  Handle h;
  h.name = name;
  h.input = input;
  h.output = output;
  std::uint32_t ready = 0;
  if (def && def->type == MQQT_MODEL) {
    if (MQLONG rc = dynamic_queue_name(dynamic_name, h.name)) return rc;
    h.broker_name = broker_queue(qmgr_, h.name);
    MQLONG rc = link_->probe(h.broker_name, ready);
    if (rc == MQRC_NONE || rc == MQRC_OBJECT_IN_USE) return MQRCCF_OBJECT_ALREADY_EXISTS;
    if (rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
    bool mismatch = false;
    if ((rc = link_->declare(h.broker_name, QueueKind::exclusive, def->max_depth, mismatch))) return rc;
    h.def = *def;
    h.temporary = h.made_here = true;
  } else if (def) {
    h.broker_name = broker_queue(qmgr_, name);
    h.replicated = def->replicated.value_or(false);
    if (MQLONG rc = ready_of(h.broker_name, h.replicated, ready)) return rc;
    h.def = *def;
  } else {
    // Not in the catalogue: a broker queue outside every queue manager (a reply queue of another
    // client), or a temporary dynamic queue of this connection or of another one.
    auto outside = outside_queue(name);
    if (outside == catalogue_queue(qmgr_)) {
      // A reply-to queue of another client may name anything; the catalogue is not a queue.
      log_line("the queue named holds the catalogue of the queue manager", qmgr_);
      return MQRC_UNKNOWN_OBJECT_NAME;
    }
    h.broker_name = outside ? *outside : broker_queue(qmgr_, name);
    MQLONG rc = link_->probe(h.broker_name, ready);
    if (rc == MQRC_OBJECT_IN_USE && (input || browse)) return MQRC_OBJECT_IN_USE;
    if (rc != MQRC_NONE && rc != MQRC_OBJECT_IN_USE) return rc;
    h.foreign = rc == MQRC_OBJECT_IN_USE;
    h.outside = outside.has_value();
    if (const QueueDef* model = find_queue(queues, kModelQueue); model && !h.outside) h.def = *model;
    h.temporary = !h.outside;
  }
  h.def.name = h.name;
  h.def.type = MQQT_LOCAL;
  if (input) {
    for (const auto& [id, other] : handles_)
      if (other.broker_name == h.broker_name && inputs_conflict(input, other.input)) return MQRC_OBJECT_IN_USE;
  }
  std::int64_t id = next_handle_++;
  out.id = id;
  out.name = h.name;
  handles_[id] = std::move(h);
  return MQRC_NONE;
}

MQLONG AmqpSession::close(std::int64_t queue) {
  auto it = handles_.find(queue);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  if (MQLONG rc = stop_consuming(it->second)) return rc;
  if (it->second.made_here) {
    MQLONG rc = link_->remove(it->second.broker_name, false);
    if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  }
  handles_.erase(it);
  return MQRC_NONE;
}

MQLONG AmqpSession::stop_consuming(Handle& h) {
  MQLONG rc = MQRC_NONE;
  std::vector<std::pair<std::string, Delivery>> sent;  // level, message
  for (std::size_t i = 0; i < h.consumers.size(); ++i) {
    const std::string& consumer = h.consumers[i];
    if (MQLONG cancelled = link_->cancel(kGetChannel, consumer); rc == MQRC_NONE) rc = cancelled;
    for (Delivery& d : link_->window(consumer)) sent.emplace_back(h.levels[i], std::move(d));
    link_->window(consumer).clear();
    // Held gets of the unit of work keep their tags: they are settled at MQCMIT or MQBACK.
    const bool holds = std::any_of(held_.begin(), held_.end(), [&](const Held& g) { return g.consumer == consumer; });
    if (!holds) link_->forget(consumer);
  }
  h.consumers.clear();
  if (rc != MQRC_NONE || sent.empty()) return rc;
  // A quorum queue would count a message given back as delivered once more: what the window
  // holds goes back as copies carrying their counts (to the end of their level, where a quorum
  // queue puts what is given back anyway), confirmed before the originals are acknowledged. A
  // classic queue flags what is given back, but puts it back in its place.
  std::vector<std::uint64_t> copied, back;
  if (h.replicated) {
    std::vector<std::uint64_t> sequences;
    for (const auto& [level, d] : sent) {
      std::uint64_t sequence = 0;
      if ((rc = link_->publish_unconfirmed(level, properties_of(carried_descriptor(d, backout_count_of(d, true)), qmgr_),
                                           body_of(d), sequence)))
        return rc;
      sequences.push_back(sequence);
    }
    std::vector<std::uint64_t> refused;
    bool returned = false;
    if ((rc = link_->wait_confirms(refused, returned))) return rc;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const bool kept = std::find(refused.begin(), refused.end(), sequences[i]) == refused.end();
      (kept ? copied : back).push_back(sent[i].second.tag);
      if (!kept) given_back_uncounted(sent[i].second, true);
    }
  } else {
    for (const auto& [level, d] : sent) {
      given_back_uncounted(d, false);
      back.push_back(d.tag);
    }
  }
  if ((rc = link_->ack(kGetChannel, copied))) return rc;
  return link_->requeue(kGetChannel, back);
}

MQLONG AmqpSession::put(std::int64_t queue, MQMD& md, bool syncpoint, bool new_msg_id,
                        std::span<const std::byte> body) {
  auto it = handles_.find(queue);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  Handle& h = it->second;
  bool persistent = false;
  if (MQLONG rc = put_persistence(md.Persistence, h.def.default_persistent, h.temporary, persistent)) return rc;
  if (body.size() > static_cast<std::size_t>(h.def.max_msg_length)) return MQRC_MSG_TOO_BIG_FOR_Q;
  MQMD stored = descriptor_to_store(md, persistent, h.def.default_priority, new_msg_id);
  Properties props = answered(h, stored);

  // The limits of a queue outside the queue manager are not ours to check. A put under syncpoint
  // that the broker refuses fails the whole commit, and a replicated queue's levels are bounded
  // apart: these puts check the depth first.
  const bool checked = !h.foreign && !h.outside && (syncpoint || h.replicated);
  if (checked) {
    // The depth is asked again when the queue may be half full or the last answer is a second
    // old; in between, this connection's own puts are counted on the last answer.
    auto now = std::chrono::steady_clock::now();
    std::int64_t& pending = pending_puts_[h.broker_name];
    if (h.probed_ready < 0 || h.probed_ready + pending >= h.def.max_depth / 2 ||
        now - h.probed_at > std::chrono::seconds(1)) {
      std::uint32_t ready = 0;
      MQLONG rc = ready_of(h.broker_name, h.replicated, ready);
      if (rc == MQRC_UNKNOWN_OBJECT_NAME) return MQRC_Q_DELETED;
      if (rc != MQRC_NONE) return rc;
      // The broker counts committed messages only: this unit's puts come on top.
      h.probed_ready = static_cast<std::int64_t>(ready);
      h.probed_at = now;
    }
    if (h.probed_ready + pending >= h.def.max_depth) return MQRC_Q_FULL;
  }
  const std::string target = broker_level(h.broker_name, h.replicated, stored.Priority);
  if (syncpoint && h.replicated) {
    held_puts_.push_back({target, h.broker_name, h.def.max_depth, std::move(props),
                          std::string(reinterpret_cast<const char*>(body.data()), body.size())});
    ++pending_puts_[h.broker_name];
  } else if (syncpoint) {
    if (MQLONG rc = link_->publish(kTxChannel, target, props, body)) return rc;
    ++pending_puts_[h.broker_name];
    tx_work_ = true;
  } else {
    if (MQLONG rc = publish_confirmed(target, h.broker_name, h.replicated, h.def.max_depth, props, body)) return rc;
    if (checked) ++h.probed_ready;
  }
  return_put_fields(stored, md);
  return MQRC_NONE;
}

// The properties of a put. A reply (MsgType MQMT_REPLY, no CorrelId) to the reply-to queue of the
// message this connection took last, when that came from another client, carries that message's
// correlation: its CorrelId, else its MsgId, and the correlation_id (else message_id) as it was,
// since a client matches replies by that text.
Properties AmqpSession::answered(const Handle& h, MQMD& stored) const {
  // The handle must be open on the very queue the request named as its reply-to; a reply sent
  // elsewhere keeps its empty CorrelId.
  bool answers = answering_ && stored.MsgType == MQMT_REPLY && all_zero(stored.CorrelId, sizeof stored.CorrelId) &&
                 h.broker_name == answering_->reply_to;
  if (answers) std::memcpy(stored.CorrelId, answering_->correl_id, sizeof stored.CorrelId);
  // Has to follow the copy above, because the properties are built from `stored`.
  Properties props = properties_of(stored, qmgr_);
  // The binary id may not give back the text the other client sent. When the two differ, the
  // original text replaces the built one and correl_form is set to mark it as text.
  if (answers && answering_->correlation && props.correlation_id != answering_->correlation) {
    props.correlation_id = answering_->correlation;
    props.correl_form = kCorrelText;
  }
  return props;
}

// Remembers what a reply to `d`, just taken, must carry (see answered()).
void AmqpSession::remember_request(const Delivery& d) {
  // Cleared first, so a message that asks for no reply also ends the previous request. Only the
  // last message taken can be answered this way.
  answering_.reset();
  if (d.has_md || !d.props.reply_to) return;
  Request r;
  r.reply_to = *d.props.reply_to;
  // The same preference holds for the binary id and for the text below: the request's correlation
  // first, its message id if there is none.
  const MQBYTE* id = all_zero(d.md.CorrelId, sizeof d.md.CorrelId) ? d.md.MsgId : d.md.CorrelId;
  std::memcpy(r.correl_id, id, sizeof r.correl_id);
  r.correlation = d.props.correlation_id ? d.props.correlation_id : d.props.message_id;
  answering_ = std::move(r);
}

// Takes the next message that matches the selection of `asked` by basic.get on the probe channel
// (a consumer's window may hold it first: the caller looks there); those before it go back.
MQLONG AmqpSession::next_match(Handle& h, const MQMD& asked, std::optional<Delivery>& out) {
  std::vector<std::uint64_t> skipped;
  MQLONG rc = MQRC_NONE;
  for (const std::string& level : broker_levels(h.broker_name, h.replicated)) {
    for (;;) {
      rc = link_->get(kProbeChannel, level, out);
      if (rc != MQRC_NONE || !out || matches(asked, *out)) break;
      given_back_uncounted(*out, h.replicated);
      skipped.push_back(out->tag);
      out.reset();
    }
    if (rc != MQRC_NONE || out) break;
  }
  // A classic queue puts returned messages back in their places, a quorum queue at its end.
  if (MQLONG back = link_->requeue(kProbeChannel, skipped); back != MQRC_NONE) rc = back;
  return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
}

std::size_t AmqpSession::held_through(const Handle& h) const {
  return static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), [&](const Held& g) {
    return std::find(h.consumers.begin(), h.consumers.end(), g.consumer) != h.consumers.end();
  }));
}

MQLONG AmqpSession::next_delivered(Handle& h, int wait_ms, std::optional<Delivery>& out, std::string& consumer) {
  if (h.consumers.empty()) {
    // The consumers live as long as the handle; what was ready comes before the answer to the
    // next request on the channel.
    h.levels = broker_levels(h.broker_name, h.replicated);
    for (const std::string& level : h.levels) {
      std::string tag;
      if (MQLONG rc = link_->consume(kGetChannel, level, tag)) {
        stop_consuming(h);
        return rc;
      }
      h.consumers.push_back(tag);
    }
    if (MQLONG rc = link_->sync(kGetChannel)) return rc;
  }
  // The first level with a message; a level whose consumer the broker ended lost its queue.
  auto first = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < h.consumers.size(); ++i)
      if (!link_->window(h.consumers[i]).empty()) return i;
    return std::nullopt;
  };
  auto gone = [&] {
    return std::any_of(h.consumers.begin(), h.consumers.end(), [&](const std::string& c) { return link_->cancelled(c); });
  };
  // What came already, so that an urgent message that came is not passed over.
  if (MQLONG rc = link_->pump(0, [] { return false; })) return rc;
  if (!first() && !gone() && wait_ms == 0) {
    // A message may be on its way to this consumer: the queue's count, asked on the consumers'
    // channel, comes after whatever the queue sent them before it counted. While it counts ready
    // messages, one is on its way to some consumer.
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::seconds(1);
    while (!first() && !gone() && clock::now() < give_up) {
      std::uint32_t ready = 0;
      if (MQLONG rc = ready_of(h.broker_name, h.replicated, ready, kGetChannel))
        return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
      if (MQLONG rc = link_->pump(0, [] { return false; })) return rc;
      if (ready == 0 || first() || gone()) break;
      if (MQLONG rc = link_->pump(20, [&] { return first() || gone(); })) return rc;
    }
  } else if (!first() && !gone()) {
    if (MQLONG rc = link_->pump(wait_ms, [&] { return first() || gone(); })) return rc;
  }
  out.reset();
  if (auto i = first()) {
    consumer = h.consumers[*i];
    out = std::move(link_->window(consumer).front());
    link_->window(consumer).pop_front();
    return MQRC_NONE;
  }
  return gone() ? MQRC_Q_DELETED : MQRC_NONE;
}

MQLONG AmqpSession::deliver(Handle& h, Delivery& d, const std::string& consumer, Channel channel, MQMD& md,
                            const GetRequest& req, std::span<std::byte> buffer, MQLONG& data_length) {
  MQMD got = descriptor_of(d, h.replicated);
  std::string id = id_of(d);
  MQLONG cut = copy_body(body_of(d), buffer, data_length, req.accept_truncated);
  md = got;
  if (cut == MQRC_TRUNCATED_MSG_FAILED) {
    // A delivery attempt: the count rises as after a backout, and a message that reaches its
    // queue's threshold moves. Otherwise it goes back for any connection to take (a dead-letter
    // path reads it whole through a connection of its own): the handle's consumers stop first,
    // their windows given back uncounted as at MQBACK, so that they do not take it straight back;
    // they start again at the handle's next get. A classic queue puts it back in its place, a
    // quorum queue at the end of its level, counting the return itself.
    Held attempt{d, channel, consumer, h.broker_name, id, got.BackoutCount, h.replicated, std::nullopt};
    if (h.def.backout_threshold > 0) attempt.poison = h.def;
    if (route_backed_out(attempt, got.BackoutCount + 1, MQRC_TRUNCATED_MSG_FAILED)) return cut;
    if (!h.replicated) backouts().remember(id, got.BackoutCount + 1);
    if (!consumer.empty())
      if (MQLONG rc = stop_consuming(h)) return rc;
    MQLONG rc = link_->requeue(channel, d.tag);
    if (rc == MQRC_NONE) rc = link_->sync(channel);
    return rc != MQRC_NONE ? rc : cut;
  }
  if (get_under_syncpoint(req, d.persistent)) {
    held_.push_back({std::move(d), channel, consumer, h.broker_name, id, got.BackoutCount, h.replicated, std::nullopt});
    if (h.def.backout_threshold > 0) held_.back().poison = h.def;
    remember_request(held_.back().message);
  } else {
    if (MQLONG rc = link_->ack(channel, d.tag)) return rc;
    backouts().forget(id);
    remember_request(d);
  }
  return cut;
}

MQLONG AmqpSession::take(Handle& h, MQMD& md, const GetRequest& req, std::span<std::byte> buffer,
                         MQLONG& data_length) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(req.wait_ms < 0 ? 0 : req.wait_ms);
  const bool forever = req.wait_ms == MQWI_UNLIMITED, waits = (req.options & MQGMO_WAIT) != 0;
  const MQMD asked = md;
  // A selecting get looks in the windows first, then takes by basic.get. So does every get while
  // the unit of work holds a whole window's worth of this handle's messages: the broker sends
  // the consumers no more until some are settled.
  if (selecting(asked) || held_through(h) >= kPrefetch) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (MQLONG rc = link_->pump(0, [] { return false; })) return rc;
      for (const std::string& consumer : h.consumers) {
        auto& window = link_->window(consumer);
        auto it = std::find_if(window.begin(), window.end(), [&](const Delivery& d) { return matches(asked, d); });
        if (it == window.end()) continue;
        Delivery d = std::move(*it);
        window.erase(it);
        return deliver(h, d, consumer, kGetChannel, md, req, buffer, data_length);
      }
      std::optional<Delivery> d;
      if (MQLONG rc = next_match(h, asked, d)) return rc;
      if (d) return deliver(h, *d, {}, kProbeChannel, md, req, buffer, data_length);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (!waits || (!forever && left.count() <= 0)) return MQRC_NO_MSG_AVAILABLE;
      std::this_thread::sleep_for(forever ? pause : std::min(pause, left));
      pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
  }
  int wait_ms = 0;
  if (waits) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    wait_ms = forever ? -1 : static_cast<int>(std::max<decltype(left)>(left, 0));
  }
  std::optional<Delivery> d;
  std::string consumer;
  MQLONG rc = next_delivered(h, wait_ms, d, consumer);
  if (rc != MQRC_NONE) return rc;
  if (!d) return MQRC_NO_MSG_AVAILABLE;
  return deliver(h, *d, consumer, kGetChannel, md, req, buffer, data_length);
}

// The broker has no browse: the messages up to the cursor are taken on the probe channel and
// all given back at once.
MQLONG AmqpSession::browse(Handle& h, MQMD& md, const GetRequest& req, std::span<std::byte> buffer,
                           MQLONG& data_length) {
  long position = req.browse_first ? 0 : h.cursor + 1;
  std::optional<Delivery> d;
  std::vector<std::uint64_t> taken;
  MQLONG rc = MQRC_NONE;
  const std::vector<std::string> levels = broker_levels(h.broker_name, h.replicated);
  std::size_t level = 0;
  for (long i = 0; i <= position; ++i) {
    while ((rc = link_->get(kProbeChannel, levels[level], d)) == MQRC_NONE && !d && level + 1 < levels.size()) ++level;
    if (rc != MQRC_NONE || !d) break;
    taken.push_back(d->tag);
    given_back_uncounted(*d, h.replicated);
  }
  if (!taken.empty()) {
    if (MQLONG back = link_->requeue(kProbeChannel, taken); back != MQRC_NONE) return back;
    if (MQLONG synced = link_->sync(kProbeChannel); synced != MQRC_NONE) return synced;
  }
  if (rc != MQRC_NONE) return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
  if (!d) return MQRC_NO_MSG_AVAILABLE;
  // The last message browsed was given back uncounted like the others: its count as it was.
  MQMD got = descriptor_of(*d, h.replicated);
  if (h.replicated) got.BackoutCount = std::max<MQLONG>(got.BackoutCount - 1, 0);
  MQLONG cut = copy_body(body_of(*d), buffer, data_length, req.accept_truncated);
  md = got;
  if (cut == MQRC_TRUNCATED_MSG_FAILED) return cut;
  h.cursor = position;
  return cut;
}

MQLONG AmqpSession::get(std::int64_t queue, MQMD& md, const GetRequest& req, std::span<std::byte> buffer,
                        MQLONG& data_length) {
  auto it = handles_.find(queue);
  if (it == handles_.end()) return MQRC_HOBJ_ERROR;
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  if (req.browse_first || req.browse_next) return browse(it->second, md, req, buffer, data_length);
  return take(it->second, md, req, buffer, data_length);
}

MQLONG AmqpSession::publish_held_puts() {
  if (held_puts_.empty()) return MQRC_NONE;
  std::vector<std::uint64_t> sequences;
  MQLONG rc = MQRC_NONE;
  for (const HeldPut& p : held_puts_) {
    std::uint64_t sequence = 0;
    if ((rc = link_->publish_unconfirmed(p.level, p.props, std::as_bytes(std::span(p.body.data(), p.body.size())),
                                         sequence)))
      return rc;
    sequences.push_back(sequence);
  }
  std::vector<std::uint64_t> refused;
  bool returned = false;
  if ((rc = link_->wait_confirms(refused, returned))) return rc == MQRC_CONNECTION_BROKEN ? rc : MQRC_RESOURCE_PROBLEM;
  if (returned) log_line("a queue of a commit was deleted on the broker");
  // What the broker refused (a quorum queue electing its leader) is tried again alone.
  std::vector<HeldPut> again;
  for (std::size_t i = 0; i < held_puts_.size(); ++i)
    if (std::find(refused.begin(), refused.end(), sequences[i]) != refused.end()) again.push_back(std::move(held_puts_[i]));
  held_puts_ = std::move(again);
  std::size_t done = 0;
  for (; done < held_puts_.size(); ++done) {
    const HeldPut& p = held_puts_[done];
    rc = publish_confirmed(p.level, p.broker_name, true, p.max_depth, p.props,
                           std::as_bytes(std::span(p.body.data(), p.body.size())));
    if (rc != MQRC_NONE) break;
  }
  held_puts_.erase(held_puts_.begin(), held_puts_.begin() + static_cast<std::ptrdiff_t>(done));
  return rc == MQRC_NONE || rc == MQRC_CONNECTION_BROKEN ? rc : MQRC_RESOURCE_PROBLEM;
}

MQLONG AmqpSession::publish_confirmed(const std::string& level, const std::string& broker_name, bool replicated,
                                      MQLONG max_depth, const Properties& props, std::span<const std::byte> body) {
  using clock = std::chrono::steady_clock;
  const auto give_up = clock::now() + std::chrono::seconds(link_->request_seconds());
  auto pause = std::chrono::milliseconds(100);
  for (;;) {
    MQLONG rc = link_->publish(kConfirmChannel, level, props, body);
    if (rc != MQRC_Q_FULL || !replicated || clock::now() + pause > give_up) return rc;
    std::uint32_t ready = 0;
    if (MQLONG probed = ready_of(broker_name, true, ready)) return probed;
    if (static_cast<std::int64_t>(ready) >= max_depth) return rc;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
}

MQLONG AmqpSession::commit() {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  if (tx_work_ || !held_puts_.empty()) {
    // The puts of the replicated queues first. Those published leave the unit of work; when the
    // broker refuses one, the rest of the unit stays as it was.
    MQLONG rc = publish_held_puts();
    if (rc == MQRC_NONE && tx_work_) {
      rc = link_->commit(kTxChannel);
      tx_work_ = false;
    }
    if (rc == MQRC_NONE) {
      // The committed puts are now part of the depth the last checks saw.
      for (auto& [id, h] : handles_) {
        auto put = pending_puts_.find(h.broker_name);
        if (put != pending_puts_.end() && h.probed_ready >= 0) h.probed_ready += put->second;
      }
    }
    if (!tx_work_ && held_puts_.empty()) pending_puts_.clear();
    if (rc == MQRC_RESOURCE_PROBLEM) log_line("the broker refused part of a commit: a queue may be full");
    if (rc != MQRC_NONE) return rc;
  }
  if (held_.empty()) return MQRC_NONE;
  // One settle per channel (a multiple one where it can). On a classic queue a round trip makes
  // sure the broker has it when the commit returns. A quorum queue's leader settles it after the
  // channel passed it on, without telling anyone, so a round trip would only delay the commit:
  // a settle lost with a node or a connection gives the message back flagged (BackoutCount > 0),
  // as it would after a round trip.
  for (Channel channel : {kGetChannel, kProbeChannel}) {
    std::vector<std::uint64_t> tags;
    bool classic = false;
    for (const Held& g : held_)
      if (g.channel == channel) {
        tags.push_back(g.message.tag);
        classic = classic || !g.replicated;
      }
    if (tags.empty()) continue;
    if (MQLONG rc = link_->ack(channel, tags)) return rc;
    if (classic) {
      if (MQLONG rc = link_->sync(channel)) return rc;
    }
  }
  for (const Held& g : held_) backouts().forget(g.msg_id);
  forget_settled();
  return MQRC_NONE;
}

MQLONG AmqpSession::backout() {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  held_puts_.clear();
  pending_puts_.clear();
  if (tx_work_) {
    MQLONG rc = link_->rollback(kTxChannel);
    tx_work_ = false;
    if (rc != MQRC_NONE) return rc;
  }
  if (held_.empty()) return MQRC_NONE;
  // What the unit took goes back to the broker, for any connection to take. The consumers it came
  // through stop first, their windows given back uncounted as at MQCLOSE, so that they do not take
  // it straight back; they start again at their handle's next get. A classic queue puts a message
  // back in its place, a quorum queue at the end of its queue, counting the return itself.
  for (auto& [id, h] : handles_) {
    const bool delivered = std::any_of(held_.begin(), held_.end(), [&](const Held& g) {
      return std::find(h.consumers.begin(), h.consumers.end(), g.consumer) != h.consumers.end();
    });
    if (delivered) {
      if (MQLONG rc = stop_consuming(h)) return rc;
    }
  }
  std::map<Channel, std::vector<std::uint64_t>> back;
  for (const Held& g : held_) {
    if (route_backed_out(g, g.backout_count + 1, MQRC_BACKED_OUT)) continue;
    if (!g.replicated) backouts().remember(g.msg_id, g.backout_count + 1);
    back[g.channel].push_back(g.message.tag);
  }
  forget_settled();
  for (const auto& [channel, tags] : back) {
    if (MQLONG rc = link_->requeue(channel, tags)) return rc;
    if (MQLONG rc = link_->sync(channel)) return rc;
  }
  return MQRC_NONE;
}

bool AmqpSession::route_backed_out(const Held& g, MQLONG count, MQLONG reason) {
  if (!g.poison) return false;
  Catalogue queues;
  if (MQLONG rc = load_catalogue(*link_, qmgr_, catalogue_kind_, queues)) {
    log_backout(g.poison->name, "its backout queue", count, rc);
    return false;
  }
  std::string target = backout_destination(*g.poison, count, queues.qmgr.dead_letter_queue);
  if (target.empty()) return false;
  const QueueDef* def = find_queue(queues, target);
  const Delivery& copy = g.message;
  const std::string broker_name = broker_queue(qmgr_, target);
  const bool replicated = def && def->replicated.value_or(false);
  std::uint32_t ready = 0;
  MQLONG refused = def && def->type == MQQT_LOCAL ? ready_of(broker_name, replicated, ready) : MQRC_NONE;
  MQMD md = carried_descriptor(copy, count);
  const std::string body = with_dead_letter_header(md, body_of(copy), g.poison->name, qmgr_, reason);
  if (refused == MQRC_NONE) refused = backout_refusal(def, static_cast<MQLONG>(ready), body.size());
  if (refused == MQRC_NONE) {
    // A replicated backout queue takes the message on the half its priority picks.
    refused = publish_confirmed(broker_level(broker_name, replicated, md.Priority), broker_name, replicated,
                                def ? def->max_depth : 0, properties_of(md, qmgr_), std::as_bytes(std::span(body)));
  }
  log_backout(g.poison->name, target, count, refused);
  if (refused != MQRC_NONE) return false;
  if (link_->ack(g.channel, g.message.tag) != MQRC_NONE) return false;  // broken: the broker gives it back
  backouts().forget(g.msg_id);
  return true;
}

MQLONG AmqpSession::inquire_qmgr(QmgrAttributes& out) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  Catalogue queues;
  if (MQLONG rc = load_catalogue(*link_, qmgr_, catalogue_kind_, queues)) return rc == MQRC_Q_MGR_NOT_AVAILABLE ? MQRC_CONNECTION_BROKEN : rc;
  out = queues.qmgr;
  return MQRC_NONE;
}

MQLONG AmqpSession::alter_qmgr(const QmgrAttributes& attributes) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  return edit_catalogue(*link_, qmgr_, catalogue_kind_, [&](Catalogue& queues) -> MQLONG {
    queues.qmgr = attributes;
    return MQRC_NONE;
  });
}

MQLONG AmqpSession::connections(std::vector<ConnectionInfo>&) { return MQRC_FUNCTION_NOT_SUPPORTED; }

void AmqpSession::forget_settled() {
  for (const Held& g : held_) {
    if (g.consumer.empty()) continue;
    const bool live = std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
      const auto& consumers = entry.second.consumers;
      return std::find(consumers.begin(), consumers.end(), g.consumer) != consumers.end();
    });
    if (!live) link_->forget(g.consumer);
  }
  held_.clear();
}

MQLONG AmqpSession::own_work(const std::string& broker_name) const {
  auto puts = pending_puts_.find(broker_name);
  auto gets = std::count_if(held_.begin(), held_.end(), [&](const Held& g) { return g.queue == broker_name; });
  // What this connection's consumers were sent and did not take yet is not ready on the broker.
  std::size_t sent = 0;
  for (const auto& [id, h] : handles_)
    if (h.broker_name == broker_name)
      for (const std::string& consumer : h.consumers) sent += link_->window(consumer).size();
  return static_cast<MQLONG>((puts == pending_puts_.end() ? 0 : puts->second) + gets + static_cast<std::ptrdiff_t>(sent));
}

MQLONG AmqpSession::ready_of(const std::string& broker_name, bool replicated, std::uint32_t& ready, Channel channel) {
  ready = 0;
  for (const std::string& level : broker_levels(broker_name, replicated)) {
    std::uint32_t count = 0;
    if (MQLONG rc = link_->probe(level, count, channel)) return rc;
    ready += count;
  }
  return MQRC_NONE;
}

MQLONG AmqpSession::remove_levels(const std::string& broker_name, bool replicated, bool purge) {
  const std::vector<std::string> levels = broker_levels(broker_name, replicated);
  // The broker refuses to delete a quorum queue "if empty" (and closes the connection): without
  // `purge`, the counts are looked at first. A classic queue is deleted "if empty" as well.
  for (const std::string& level : purge ? std::vector<std::string>{} : levels) {
    std::uint32_t ready = 0;
    MQLONG rc = link_->probe(level, ready);
    // A level that is already gone is skipped here and in the deletion below, so a removal that
    // stopped halfway can be repeated.
    if (rc == MQRC_UNKNOWN_OBJECT_NAME) continue;
    if (rc != MQRC_NONE) return rc;
    if (ready > 0) return MQRC_Q_NOT_EMPTY;
  }
  for (const std::string& level : levels) {
    // For a classic queue without `purge` the broker checks again that it is empty, which covers a
    // message that arrived after the probe. A replicated queue relies on the probe alone.
    MQLONG rc = link_->remove(level, !purge && !replicated);
    if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  }
  return MQRC_NONE;
}

QueueStatus AmqpSession::status_of(const QueueDef& def, const std::string& broker_name, MQLONG ready) const {
  QueueStatus s;
  s.def = def;
  s.uncommitted = own_work(broker_name);
  // The broker's ready count leaves out both parts of own_work(), so adding them counts nothing
  // twice.
  s.current_depth = ready + s.uncommitted;
  for (const auto& [id, h] : handles_) {
    if (h.broker_name != broker_name) continue;
    // `input` holds an open option and not a flag; the comparison makes each handle count as one.
    s.input_handles += h.input != 0;
    s.output_handles += h.output;
  }
  return s;
}

MQLONG AmqpSession::inquire(std::string_view pattern, MQLONG type, std::vector<QueueStatus>& out) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  if (!valid_pattern(pattern)) return MQRC_UNKNOWN_OBJECT_NAME;
  Catalogue queues;
  if (MQLONG rc = load_catalogue(*link_, qmgr_, catalogue_kind_, queues)) return rc == MQRC_Q_MGR_NOT_AVAILABLE ? MQRC_CONNECTION_BROKEN : rc;
  auto wanted = [&](std::string_view name, MQLONG qtype) { return inquired(name, qtype, pattern, type); };
  for (const QueueDef& def : queues.queues) {
    if (!wanted(def.name, def.type)) continue;
    std::uint32_t ready = 0;
    std::string broker_name = broker_queue(qmgr_, def.name);
    if (def.type == MQQT_LOCAL) {
      MQLONG rc = ready_of(broker_name, def.replicated.value_or(false), ready);
      if (rc == MQRC_UNKNOWN_OBJECT_NAME) continue;  // deleted on the broker behind our back
      if (rc != MQRC_NONE) return rc;
    }
    out.push_back(status_of(def, broker_name, static_cast<MQLONG>(ready)));
  }
  // Temporary queues are not in the catalogue: this connection's own, or one named exactly.
  std::vector<std::string> seen;
  for (const auto& [id, h] : handles_) {
    if (!h.temporary || !wanted(h.name, MQQT_LOCAL) ||
        std::find(seen.begin(), seen.end(), h.name) != seen.end())
      continue;
    seen.push_back(h.name);
    std::uint32_t ready = 0;
    MQLONG rc = h.foreign ? MQRC_NONE : link_->probe(h.broker_name, ready);
    if (rc == MQRC_UNKNOWN_OBJECT_NAME) continue;
    if (rc != MQRC_NONE) return rc;
    out.push_back(status_of(h.def, h.broker_name, static_cast<MQLONG>(ready)));
    out.back().temporary = true;
  }
  if (out.empty() && valid_queue_name(pattern) && type != MQQT_MODEL) {
    std::uint32_t ready = 0;
    std::string broker_name = broker_queue(qmgr_, pattern);
    MQLONG rc = link_->probe(broker_name, ready);
    if (rc != MQRC_NONE && rc != MQRC_OBJECT_IN_USE && rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
    if (rc != MQRC_UNKNOWN_OBJECT_NAME) {
      QueueDef def;
      if (const QueueDef* model = find_queue(queues, kModelQueue)) def = *model;
      def.name = pattern;
      def.type = MQQT_LOCAL;
      out.push_back(status_of(def, broker_name, static_cast<MQLONG>(ready)));
      out.back().temporary = true;
    }
  }
  std::sort(out.begin(), out.end(), [](const QueueStatus& a, const QueueStatus& b) { return a.def.name < b.def.name; });
  return out.empty() ? MQRC_UNKNOWN_OBJECT_NAME : MQRC_NONE;
}

MQLONG AmqpSession::define(const QueueDef& def, bool replace, bool alter) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  // A name beginning with '/' stands for a broker queue outside the queue manager.
  if (!valid_queue_name(def.name) || def.name.starts_with('/')) return MQRC_OBJECT_NAME_ERROR;
  return edit_catalogue(*link_, qmgr_, catalogue_kind_, [&](Catalogue& catalogue) -> MQLONG {
    auto& queues = catalogue.queues;
    auto it = std::find_if(queues.begin(), queues.end(), [&](const QueueDef& d) { return d.name == def.name; });
    const bool exists = it != queues.end();
    if (MQLONG refused = define_refusal(exists ? std::optional(it->type) : std::nullopt, def.type, replace, alter))
      return refused;
    QueueDef stored = def;
    // Temporary queues are exclusive, which a quorum queue cannot be.
    stored.replicated = def.type == MQQT_LOCAL && def.replicated.value_or(catalogue.replicated);
    if (def.type == MQQT_LOCAL) {
      const std::string broker_name = broker_queue(qmgr_, def.name);
      const bool replicated = *stored.replicated, was = exists && it->replicated.value_or(false);
      // The broker keeps a queue's kind and limits for its life: an empty queue is made again.
      auto remake = [&](bool as_replicated, std::string_view what) {
        MQLONG rc = remove_levels(broker_name, as_replicated, false);
        if (rc == MQRC_Q_NOT_EMPTY) log_line(std::string(what) + " of a queue that holds messages cannot change on a broker", def.name);
        return rc;
      };
      if (exists && was != replicated) {
        if (MQLONG rc = remake(was, "REPLICATED")) return rc;
      }
      auto declare_all = [&](bool& mismatch) {
        for (const std::string& level : broker_levels(broker_name, replicated)) {
          MQLONG rc = link_->declare(level, replicated ? QueueKind::replicated : QueueKind::classic, def.max_depth, mismatch);
          if (rc != MQRC_NONE) return rc;
        }
        return MQRC_NONE;
      };
      bool mismatch = false;
      MQLONG rc = declare_all(mismatch);
      if (mismatch && (rc = remake(replicated, "MAXDEPTH")) == MQRC_NONE) rc = declare_all(mismatch);
      if (rc != MQRC_NONE) return rc;
    }
    if (exists) *it = stored;
    else queues.push_back(stored);
    return MQRC_NONE;
  });
}

MQLONG AmqpSession::remove(std::string_view name, bool purge) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  std::string broker_name = broker_queue(qmgr_, name);
  for (const auto& [id, h] : handles_)
    if (h.broker_name == broker_name) return MQRC_OBJECT_IN_USE;
  return edit_catalogue(*link_, qmgr_, catalogue_kind_, [&](Catalogue& catalogue) -> MQLONG {
    auto& queues = catalogue.queues;
    auto it = std::find_if(queues.begin(), queues.end(), [&](const QueueDef& d) { return d.name == name; });
    if (it == queues.end()) return MQRC_UNKNOWN_OBJECT_NAME;
    if (it->type == MQQT_LOCAL) {
      if (MQLONG rc = remove_levels(broker_name, it->replicated.value_or(false), purge)) return rc;
    }
    queues.erase(it);
    return MQRC_NONE;
  });
}

MQLONG AmqpSession::clear(std::string_view name) {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  Catalogue queues;
  if (MQLONG rc = load_catalogue(*link_, qmgr_, catalogue_kind_, queues)) return rc == MQRC_Q_MGR_NOT_AVAILABLE ? MQRC_CONNECTION_BROKEN : rc;
  const QueueDef* def = find_queue(queues, name);
  if (!def) return MQRC_UNKNOWN_OBJECT_NAME;
  if (def->type != MQQT_LOCAL) return MQRC_OBJECT_TYPE_ERROR;
  std::string broker_name = broker_queue(qmgr_, name);
  for (const auto& [id, h] : handles_)
    if (h.broker_name == broker_name) return MQRC_OBJECT_IN_USE;
  if (own_work(broker_name) > 0) return MQRC_OBJECT_IN_USE;
  for (const std::string& level : broker_levels(broker_name, def->replicated.value_or(false)))
    if (MQLONG rc = link_->purge(level)) return rc;
  return MQRC_NONE;
}

MQLONG AmqpSession::disconnect() {
  if (link_->broken()) return MQRC_CONNECTION_BROKEN;
  MQLONG rc = commit_or_back_out(*this);
  // What the consumers' windows hold goes back as it does at MQCLOSE.
  for (auto& [id, h] : handles_)
    if (MQLONG stopped = stop_consuming(h); rc == MQRC_NONE) rc = stopped;
  // Temporary queues are exclusive: the broker deletes them with the connection.
  handles_.clear();
  bool broken = link_->broken();
  link_.reset();
  return rc != MQRC_NONE ? rc : (broken ? MQRC_CONNECTION_BROKEN : MQRC_NONE);
}

}  // namespace vxlink::mqi::amqp
