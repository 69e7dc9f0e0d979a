// A connection to a queue manager on a broker (see core/backend.hpp for the contract).
//
// How the contract maps onto the broker:
// - Queue Q of queue manager QM is the durable broker queue "QM/Q", with priorities 0-9 and
//   the broker refusing publishes beyond MAXDEPTH; the attributes are in the catalogue
//   (catalogue_queue.hpp). A model queue makes an exclusive queue, deleted with its handle or
//   this connection; other connections may open it for output only.
// - A replicated queue is two quorum queues (broker_levels): priorities 5-9 go to the urgent
//   one, which gets read first, 0-4 to the normal one; within each, arrival order. Its depth is
//   the sum, checked before every put (a quorum queue bounds each level only), and a message
//   given back (backout, selection, browse) goes to the end of its level.
// - Puts under syncpoint go to the transactional channel and become visible at MQCMIT. They
//   check the queue's depth first (asking the broker when the queue may be half full, or every
//   second), since a broker that refuses part of a transaction fails the commit (2102). Puts
//   outside syncpoint wait for the broker's confirm: a persistent message is on disk on return,
//   and a full queue gives 2053.
// - The broker answers the commit of a transaction before a quorum queue holds its messages (a
//   put whose queue was electing its leader can be lost after the commit returned), so puts
//   under syncpoint to a replicated queue stay in this connection until MQCMIT, which publishes
//   them one by one with the broker's confirm; a commit that breaks on the way (2009) may have
//   published some of them.
// - Gets take messages with manual acknowledgement; under syncpoint they stay unacknowledged
//   until MQCMIT acknowledges them or MQBACK returns them to their places. A handle open for
//   input takes its messages through one consumer on each broker queue of its queue (both
//   halves of a replicated one), with a window of kPrefetch deliveries, made at its first get
//   and cancelled at MQCLOSE, so a commit anywhere wakes a waiting get at once; a selecting
//   get (by MsgId or CorrelId) takes without it. A message not yet settled goes back to the
//   queue if this connection's node dies.
// - BackoutCount: on a quorum queue it is the broker's own delivery count; on a classic queue
//   the broker only flags a message as delivered before. Backouts made in this process are
//   counted exactly; a redelivered message this process does not know (its last holder died,
//   or another process backed it out or browsed it) counts 1 there.
// - Poison messages: a backout that brings a message to its queue's BOTHRESH publishes it to the
//   backout queue (descriptor as put, BackoutCount carried in it), waits for the broker's
//   confirm and only then acknowledges the original. A process that dies between the two leaves
//   the message on both queues, never on neither.
// - Depth is the broker's count of ready messages, plus this connection's uncommitted puts and
//   held gets; messages held by other connections are not counted.
// - Browsing takes the messages up to the cursor and gives them straight back (the broker has
//   no browse), so browsed messages are flagged as delivered before.
// - Selection by MsgId or CorrelId takes and gives back the messages before the match; a get
//   with selection and wait looks again with a backoff of up to 100 ms.
// - Exclusive input is enforced among the handles of this connection.
// - Descriptors travel as standard message properties too, for plain AMQP clients, and a message
//   from such a client gets its descriptor from them (properties.hpp); a reply to its request
//   carries its correlation.
#pragma once

#include "mqi/backends/amqp/catalogue.hpp"
#include "mqi/backends/amqp/catalogue_queue.hpp"
#include "mqi/backends/amqp/link.hpp"
#include "mqi/core/backend.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxlink::mqi::amqp {

class AmqpSession final : public Session {
 public:
  // Connects to queue manager `qmgr` at `address`. Reasons: 2059 (no broker, login refused, or
  // no such queue manager in the virtual host), 2101.
  static MQLONG connect(const Address& address, std::string_view qmgr, std::unique_ptr<Session>& out);
  ~AmqpSession() override = default;

  MQLONG open(std::string_view name, std::string_view dynamic_name, MQLONG input, bool output,
              bool browse, OpenedQueue& out) override;
  MQLONG close(std::int64_t queue) override;
  MQLONG put(std::int64_t queue, MQMD& md, bool syncpoint, bool new_msg_id,
             std::span<const std::byte> body) override;
  MQLONG get(std::int64_t queue, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
             MQLONG& data_length) override;
  MQLONG commit() override;
  MQLONG backout() override;
  MQLONG inquire(std::string_view pattern, MQLONG type, std::vector<QueueStatus>& out) override;
  MQLONG define(const QueueDef& def, bool replace, bool alter) override;
  MQLONG remove(std::string_view name, bool purge) override;
  MQLONG clear(std::string_view name) override;
  MQLONG inquire_qmgr(QmgrAttributes& out) override;
  MQLONG alter_qmgr(const QmgrAttributes& attributes) override;
  // The broker does not tell a client who else is connected: 2298.
  MQLONG connections(std::vector<ConnectionInfo>& out) override;
  MQLONG disconnect() override;

 private:
  struct Handle {
    std::string name;          // the queue's name
    std::string broker_name;   // QM/name
    QueueDef def;              // a temporary queue has its model's attributes
    bool temporary = false;
    bool made_here = false;    // this handle made the temporary queue: closing it deletes it
    bool foreign = false;      // another connection's exclusive queue: it cannot be probed
    bool outside = false;      // a broker queue outside every queue manager (see properties.hpp)
    bool replicated = false;   // two quorum queues (broker_levels)
    MQLONG input = 0;
    bool output = false;
    long cursor = -1;          // browse: the position of the last message browsed
    // The consumer of each level (broker_levels), made at the first get that takes through them.
    std::vector<std::string> levels, consumers;
    // The ready count of the last depth check of a put under syncpoint, which does not hold the
    // connection's uncommitted puts (-1: none yet), and when it was made.
    std::int64_t probed_ready = -1;
    std::chrono::steady_clock::time_point probed_at;
  };
  struct Held {                // a get under syncpoint
    Delivery message;
    Channel channel;           // where it was taken
    std::string consumer;      // the consumer it came through (empty: a basic.get)
    std::string queue;         // broker name
    std::string msg_id;
    MQLONG backout_count;
    bool replicated;
    std::optional<QueueDef> poison;  // its queue, when that has a backout threshold
  };

  struct HeldPut {             // a put under syncpoint to a replicated queue, published at MQCMIT
    std::string level;         // the broker queue of its priority
    std::string broker_name;   // QM/name of its queue
    MQLONG max_depth;          // of its queue
    Properties props;
    std::string body;
  };

  struct Request {             // the message taken last, from another client, naming a reply-to queue
    std::string reply_to;      // its broker queue
    MQBYTE correl_id[MQ_CORREL_ID_LENGTH];
    std::optional<std::string> correlation;  // its correlation_id, else its message_id
  };

  AmqpSession(std::unique_ptr<Link> link, std::string_view qmgr, CatalogueKind kind);
  Properties answered(const Handle& h, MQMD& stored) const;
  void remember_request(const Delivery& d);
  MQLONG take(Handle& h, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
              MQLONG& data_length);
  // The next message of the handle's consumers, waiting up to `wait_ms` (negative: without end).
  MQLONG next_delivered(Handle& h, int wait_ms, std::optional<Delivery>& out, std::string& consumer);
  // The next message that matches the selection of `asked`, through basic.get; those before it go back.
  MQLONG next_match(Handle& h, const MQMD& asked, std::optional<Delivery>& out);
  MQLONG deliver(Handle& h, Delivery& d, const std::string& consumer, Channel channel, MQMD& md,
                 const GetRequest& request, std::span<std::byte> buffer, MQLONG& data_length);
  MQLONG browse(Handle& h, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
                MQLONG& data_length);
  // Cancels the handle's consumers and gives back what their windows hold, uncounted.
  MQLONG stop_consuming(Handle& h);
  std::size_t held_through(const Handle& h) const;
  // Ends the unit of work's gets: drops the windows of consumers closed while they held some.
  void forget_settled();  // held gets that came through its consumers
  // Moves a message backed out `count` times to its backout queue when it reached the threshold:
  // published there, behind a dead-letter header saying `reason`, with the broker's confirm, then
  // acknowledged here. True when it moved.
  bool route_backed_out(const Held& g, MQLONG count, MQLONG reason);
  MQLONG own_work(const std::string& broker_name) const;  // uncommitted puts and held gets
  // Publishes the held puts back to back and waits for the broker's confirms, each put leaving
  // held_puts_ once confirmed; a refused one is tried again alone (publish_confirmed). 2102 when
  // the broker refused one for good, which stays with those not confirmed.
  MQLONG publish_held_puts();
  // Publishes to `level` of a queue with the broker's confirm. A quorum queue whose leader is
  // being elected refuses puts on every channel though it has room: on a `replicated` queue a
  // refusal while the queue is below `max_depth` is tried again, after pauses from 0.1 s doubling
  // to 1 s, until the request timeout has passed. 2053 when the refusal stands.
  MQLONG publish_confirmed(const std::string& level, const std::string& broker_name, bool replicated,
                           MQLONG max_depth, const Properties& props, std::span<const std::byte> body);
  // The ready messages of a queue, all its levels together, asked on `channel`.
  MQLONG ready_of(const std::string& broker_name, bool replicated, std::uint32_t& ready,
                  Channel channel = kProbeChannel);
  // Deletes the broker queues of a queue; without `purge` none goes while one holds a message.
  MQLONG remove_levels(const std::string& broker_name, bool replicated, bool purge);
  QueueStatus status_of(const QueueDef& def, const std::string& broker_name, MQLONG ready) const;

  std::unique_ptr<Link> link_;
  std::string qmgr_;
  CatalogueKind catalogue_kind_;
  std::map<std::int64_t, Handle> handles_;
  std::int64_t next_handle_ = 1;
  std::vector<Held> held_;
  std::vector<HeldPut> held_puts_;
  std::map<std::string, std::int64_t> pending_puts_;  // broker name -> puts under syncpoint
  bool tx_work_ = false;
  std::optional<Request> answering_;
};

}  // namespace vxlink::mqi::amqp
