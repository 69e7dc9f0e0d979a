#include "mqi/backends/amqp/catalogue_queue.hpp"

#include "mqi/core/log.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vxlink::mqi::amqp {
namespace {

// What the queue named like a queue manager whose catalogue is a stream holds.
constexpr std::string_view kToken = "mqi-catalogue stream\n";

Properties persistent_text() {
  Properties props;
  props.delivery_mode = 2;  // persistent
  props.content_type = "text/plain";
  return props;
}

std::span<const std::byte> bytes(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

MQLONG decoded(std::string_view qmgr, std::string_view text, Catalogue& out) {
  auto catalogue = decode_catalogue(text);
  if (!catalogue) {
    log_line("the catalogue queue of the queue manager holds something else", qmgr);
    return MQRC_OBJECT_DAMAGED;
  }
  out = std::move(*catalogue);
  return MQRC_NONE;
}

// Takes the message of the queue named like the queue manager on `channel`, waiting while
// another connection holds it. The admin channel takes through a consumer, cancelled once the
// message came: a quorum queue whose leader died answers a basic.get with an error until the
// queue's record learns of the new leader, and gives back what a consumer held when that
// consumer's node died.
MQLONG take(Link& link, Channel channel, std::string_view qmgr, Delivery& out) {
  using clock = std::chrono::steady_clock;
  auto give_up = clock::now() + std::chrono::seconds(10);
  if (channel == kAdminChannel) {
    std::string tag;
    MQLONG rc = link.consume(kAdminChannel, catalogue_queue(qmgr), tag);
    if (rc == MQRC_UNKNOWN_OBJECT_NAME || rc == MQRC_Q_DELETED) return MQRC_Q_MGR_NOT_AVAILABLE;
    if (rc != MQRC_NONE) return rc;
    auto& window = link.window(tag);
    rc = link.pump(10000, [&] { return !window.empty() || link.cancelled(tag); });
    if (MQLONG cancelled = link.cancel(kAdminChannel, tag); rc == MQRC_NONE) rc = cancelled;
    std::optional<Delivery> d;
    if (!window.empty()) {
      d = std::move(window.front());
      window.pop_front();
    }
    // The queue holds one message: anything else that came is given back.
    std::vector<std::uint64_t> extra;
    for (const Delivery& e : window) extra.push_back(e.tag);
    link.forget(tag);
    if (MQLONG back = link.requeue(kAdminChannel, extra); rc == MQRC_NONE) rc = back;
    if (rc != MQRC_NONE) return rc;
    if (!d) {
      log_line("the catalogue of the queue manager stays held by another connection", qmgr);
      return MQRC_RESOURCE_PROBLEM;
    }
    out = std::move(*d);
    return MQRC_NONE;
  }
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    std::optional<Delivery> d;
    MQLONG rc = link.get(channel, catalogue_queue(qmgr), d);
    if (rc == MQRC_UNKNOWN_OBJECT_NAME || rc == MQRC_Q_DELETED) return MQRC_Q_MGR_NOT_AVAILABLE;
    if (rc != MQRC_NONE) return rc;
    if (d) {
      out = std::move(*d);
      return MQRC_NONE;
    }
    if (clock::now() > give_up) {
      log_line("the catalogue of the queue manager stays held by another connection", qmgr);
      return MQRC_RESOURCE_PROBLEM;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// The catalogue each queue manager's stream gave this process last.
class LastRead {
 public:
  void keep(std::string_view qmgr, const Catalogue& catalogue) {
    std::lock_guard lock(mutex_);
    read_[std::string(qmgr)] = catalogue;
  }
  bool find(std::string_view qmgr, Catalogue& out) {
    std::lock_guard lock(mutex_);
    auto it = read_.find(std::string(qmgr));
    if (it == read_.end()) return false;
    out = it->second;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Catalogue> read_;
};

LastRead& last_read() {
  static LastRead read;
  return read;
}

// The last entry of the catalogue's stream. While a stream elects its leader its other members
// stop for a few seconds, and the broker refuses a consumer on a node whose member is stopped
// (406): a reader that may (`stale_ok`) takes the catalogue this process read last, else it
// tries again for up to 10 seconds. A change always waits for the stream.
MQLONG read_stream(Link& link, std::string_view qmgr, Catalogue& out, bool stale_ok) {
  using clock = std::chrono::steady_clock;
  const auto give_up = clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(50);
  std::string tag;
  MQLONG rc = MQRC_NONE;
  while ((rc = link.consume(kCatalogueChannel, catalogue_stream(qmgr), tag, "last")) == MQRC_RESOURCE_PROBLEM &&
         clock::now() + pause < give_up) {
    if (stale_ok && last_read().find(qmgr, out)) return MQRC_NONE;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
  if (rc == MQRC_Q_DELETED || rc == MQRC_UNKNOWN_OBJECT_NAME) return MQRC_Q_MGR_NOT_AVAILABLE;
  if (rc != MQRC_NONE) return rc;
  rc = link.pump(link.request_seconds() * 1000, [&] { return !link.window(tag).empty() || link.cancelled(tag); });
  // The last chunk of the stream may hold more than one entry: the last of those that came.
  if (rc == MQRC_NONE) rc = link.pump(0, [] { return false; });
  std::string text;
  std::vector<std::uint64_t> tags;
  for (const Delivery& d : link.window(tag)) {
    text = d.body;
    tags.push_back(d.tag);
  }
  const bool empty = tags.empty();
  if (rc == MQRC_NONE) rc = link.ack(kCatalogueChannel, tags);  // a stream's acks only give credit
  if (MQLONG cancelled = link.cancel(kCatalogueChannel, tag); rc == MQRC_NONE) rc = cancelled;
  // Deliveries that crossed the cancel need no settling: the consumer is gone.
  link.forget(tag);
  if (rc != MQRC_NONE) return rc;
  if (empty) {
    log_line("the catalogue stream of the queue manager gave nothing", qmgr);
    return MQRC_RESOURCE_PROBLEM;
  }
  if ((rc = decoded(qmgr, text, out)) == MQRC_NONE) last_read().keep(qmgr, out);
  return rc;
}

MQLONG store_message(Link& link, std::string_view qmgr, const Catalogue& catalogue) {
  std::string text = encode_catalogue(catalogue);
  return link.publish(kAdminChannel, catalogue_queue(qmgr), persistent_text(), bytes(text));
}

// Durable on a majority of the nodes once this returns.
MQLONG store_stream(Link& link, std::string_view qmgr, const Catalogue& catalogue) {
  std::string text = encode_catalogue(catalogue);
  MQLONG rc = link.publish(kConfirmChannel, catalogue_stream(qmgr), persistent_text(), bytes(text));
  return rc == MQRC_Q_FULL || rc == MQRC_Q_DELETED ? MQRC_RESOURCE_PROBLEM : rc;
}

}  // namespace

MQLONG find_catalogue(Link& link, std::string_view qmgr, CatalogueKind& out) {
  std::uint32_t ready = 0;
  MQLONG rc = link.probe(catalogue_stream(qmgr), ready);
  if (rc == MQRC_NONE) {
    out = CatalogueKind::stream;
    return rc;
  }
  if (rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  rc = link.probe(catalogue_queue(qmgr), ready);
  out = CatalogueKind::message;
  return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_MGR_NOT_AVAILABLE : rc;
}

MQLONG create_catalogue(Link& link, std::string_view qmgr, bool replicated) {
  std::uint32_t ready = 0;
  MQLONG rc = link.probe(catalogue_queue(qmgr), ready);
  if (rc == MQRC_NONE) return MQRCCF_OBJECT_ALREADY_EXISTS;
  if (rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  Catalogue catalogue;
  catalogue.replicated = replicated;
  QueueDef& model = catalogue.queues.emplace_back();
  model.name = std::string(kModelQueue);
  model.type = MQQT_MODEL;
  model.replicated = false;
  bool mismatch = false;
  if (replicated) {
    // The stream first: a queue manager is there once its token is.
    if ((rc = link.declare(catalogue_stream(qmgr), QueueKind::stream, -1, mismatch))) return rc;
    if ((rc = store_stream(link, qmgr, catalogue))) return rc;
    if ((rc = link.declare(catalogue_queue(qmgr), QueueKind::replicated, -1, mismatch))) return rc;
    rc = link.publish(kConfirmChannel, catalogue_queue(qmgr), persistent_text(), bytes(kToken));
    return rc == MQRC_Q_FULL || rc == MQRC_Q_DELETED ? MQRC_RESOURCE_PROBLEM : rc;
  }
  // A classic catalogue holds one message at most, so that a second create racing this one fails
  // at its commit.
  if ((rc = link.declare(catalogue_queue(qmgr), QueueKind::classic, 1, mismatch))) return rc;
  if ((rc = store_message(link, qmgr, catalogue))) return rc;
  return link.commit(kAdminChannel);
}

MQLONG load_catalogue(Link& link, std::string_view qmgr, CatalogueKind kind, Catalogue& out) {
  if (kind == CatalogueKind::stream) return read_stream(link, qmgr, out, true);
  Delivery d;
  MQLONG rc = take(link, kProbeChannel, qmgr, d);
  if (rc != MQRC_NONE) return rc;
  rc = link.requeue(kProbeChannel, d.tag);
  if (rc != MQRC_NONE) return rc;
  if (d.body == kToken) return read_stream(link, qmgr, out, true);  // made as a stream since
  return decoded(qmgr, d.body, out);
}

MQLONG edit_catalogue(Link& link, std::string_view qmgr, CatalogueKind kind,
                      const std::function<MQLONG(Catalogue&)>& edit) {
  Delivery d;
  MQLONG rc = take(link, kAdminChannel, qmgr, d);
  if (rc != MQRC_NONE) return rc;
  const bool stream = kind == CatalogueKind::stream || d.body == kToken;
  Catalogue queues;
  rc = stream ? read_stream(link, qmgr, queues, false) : decoded(qmgr, d.body, queues);
  MQLONG edited = rc == MQRC_NONE ? edit(queues) : rc;
  if (edited == MQRC_NONE) {
    if (stream) {
      // The token goes back once the new catalogue is durable.
      if ((rc = store_stream(link, qmgr, queues)) || (rc = link.requeue(kAdminChannel, d.tag))) return rc;
      last_read().keep(qmgr, queues);
    } else if ((rc = store_message(link, qmgr, queues)) || (rc = link.ack(kAdminChannel, d.tag))) {
      return rc;
    }
  } else if ((rc = link.requeue(kAdminChannel, d.tag))) {
    return rc;
  }
  rc = link.commit(kAdminChannel);
  return rc != MQRC_NONE ? rc : edited;
}

MQLONG remove_catalogue(Link& link, std::string_view qmgr) {
  MQLONG rc = link.remove(catalogue_stream(qmgr), false);
  if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  return link.remove(catalogue_queue(qmgr), false);
}

}  // namespace vxlink::mqi::amqp
