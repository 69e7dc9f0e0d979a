#include "backends/amqp/catalogue_queue.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vxlink::mqi::amqp {
namespace {

MQLONG store(Link& link, std::string_view qmgr, const Catalogue& catalogue) {
  std::string text = encode_catalogue(catalogue);
  Properties props;
  props.delivery_mode = 2;  // persistent
  props.content_type = "text/plain";
  return link.publish(kAdminChannel, catalogue_queue(qmgr), props,
                      std::as_bytes(std::span(text.data(), text.size())));
}

// Takes the catalogue message on `channel`, waiting while another connection holds it.
MQLONG take(Link& link, Channel channel, std::string_view qmgr, Delivery& out, Catalogue& queues) {
  using clock = std::chrono::steady_clock;
  auto give_up = clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    std::optional<Delivery> d;
    MQLONG rc = MQRC_NONE;
    if (channel == kProbeChannel) {
      // A reader takes through a consumer, kept until it gives the message back: should the
      // reader's node die meanwhile, a replicated catalogue comes back to the queue (a plain get
      // would leave it held by the dead connection, and every reader waiting).
      const std::string queue = catalogue_queue(qmgr);
      std::size_t from = 0;
      std::vector<Delivery> given_back;
      rc = link.wait(kProbeChannel, std::span(&queue, 1), 0, d, from, given_back, true);
    } else {
      rc = link.get(channel, catalogue_queue(qmgr), d);
    }
    if (rc == MQRC_UNKNOWN_OBJECT_NAME || rc == MQRC_Q_DELETED) return MQRC_Q_MGR_NOT_AVAILABLE;
    if (rc != MQRC_NONE) return rc;
    if (d) {
      out = std::move(*d);
      auto decoded = decode_catalogue(out.body);
      if (!decoded) {
        link.requeue(channel, out.tag);
        log_line("the catalogue queue of the queue manager holds something else", qmgr);
        return MQRC_OBJECT_DAMAGED;
      }
      queues = std::move(*decoded);
      return MQRC_NONE;
    }
    if (clock::now() > give_up) {
      log_line("the catalogue of the queue manager stays held by another connection", qmgr);
      return MQRC_RESOURCE_PROBLEM;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

MQLONG create_catalogue(Link& link, std::string_view qmgr, bool replicated) {
  std::uint32_t ready = 0;
  MQLONG rc = link.probe(catalogue_queue(qmgr), ready);
  if (rc == MQRC_NONE) return MQRCCF_OBJECT_ALREADY_EXISTS;
  if (rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
  // A classic catalogue holds one message at most, so that a second create racing this one fails
  // at its commit. A quorum queue counts a message being replaced against that limit, so it has
  // none: the passive declare above is what keeps a second create away.
  bool mismatch = false;
  rc = replicated ? link.declare(catalogue_queue(qmgr), QueueKind::replicated, -1, mismatch)
                  : link.declare(catalogue_queue(qmgr), QueueKind::classic, 1, mismatch);
  if (rc != MQRC_NONE) return rc;
  Catalogue catalogue;
  catalogue.replicated = replicated;
  QueueDef& model = catalogue.queues.emplace_back();
  model.name = std::string(kModelQueue);
  model.type = MQQT_MODEL;
  model.replicated = false;
  if ((rc = store(link, qmgr, catalogue))) return rc;
  return link.commit(kAdminChannel);
}

MQLONG load_catalogue(Link& link, std::string_view qmgr, Catalogue& out) {
  Delivery d;
  MQLONG rc = take(link, kProbeChannel, qmgr, d, out);
  if (rc != MQRC_NONE) return rc;
  return link.requeue(kProbeChannel, d.tag);
}

MQLONG edit_catalogue(Link& link, std::string_view qmgr, const std::function<MQLONG(Catalogue&)>& edit) {
  Delivery d;
  Catalogue queues;
  MQLONG rc = take(link, kAdminChannel, qmgr, d, queues);
  if (rc != MQRC_NONE) return rc;
  MQLONG edited = edit(queues);
  if (edited == MQRC_NONE) {
    if ((rc = store(link, qmgr, queues)) || (rc = link.ack(kAdminChannel, d.tag))) return rc;
  } else if ((rc = link.requeue(kAdminChannel, d.tag))) {
    return rc;
  }
  rc = link.commit(kAdminChannel);
  return rc != MQRC_NONE ? rc : edited;
}

}  // namespace vxlink::mqi::amqp
