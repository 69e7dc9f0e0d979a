// One AMQP connection to the broker and its channels, over rabbitmq-c. Every method returns a
// reason code. A channel the server closes (404 no such queue, 405 held exclusively, 406 refused)
// is reopened at once in its mode, and the method gives the reason of that close. A socket error,
// a heartbeat lost, a connection the server closed or a request left unanswered for the address's
// request timeout breaks the link: the socket is dropped at once (so that the broker gives back
// what the connection held), and that call and every later one give 2009. Every wait on the
// broker ends: a request or a confirm by the request timeout, a get's wait by its own time, and
// any of them when the broker's heartbeats stop (a broker that keeps a request unanswered while
// its node lost a queue's leader must not hang the application). Used by one thread at a time.
#pragma once

#include "backends/amqp/address.hpp"
#include "backends/amqp/properties.hpp"

#include <mqi.h>

#include <amqp.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::mqi::amqp {

// Each channel has one job, so that a channel the server closes never takes another job's
// state with it.
enum Channel : amqp_channel_t {
  kTxChannel = 1,       // transactional: puts under syncpoint to classic queues
  kGetChannel = 2,      // prefetch 1: gets (held ones included)
  kProbeChannel = 3,    // declares, deletes, purges and browsing
  kAdminChannel = 4,    // transactional: the catalogue (see catalogue.hpp)
  kConfirmChannel = 5,  // confirms on: puts that wait for the broker's confirm
};

// What a declare makes: a durable queue with priorities 0-9 on one node; an exclusive one with
// priorities, deleted with this connection; or a durable quorum queue, kept by a majority of the
// cluster's nodes, without priorities.
enum class QueueKind { classic, exclusive, replicated };

// A message taken from a queue, not yet acknowledged.
struct Delivery {
  std::uint64_t tag = 0;
  bool redelivered = false;
  Properties props;
  bool has_md = false;     // the message carries mqi's descriptor (else it came from another client)
  MQMD md{};               // that descriptor, or the one made from the properties
  bool persistent = false;
  MQLONG priority = 0;
  std::string body;
};

class Link {
 public:
  // Connects and logs in, opens the channels. 2059 when the broker cannot be reached or refuses
  // the login (logged with the masked URL, never the password). With several nodes, each is
  // tried in turn, from the one that last took a connection, or the next one when a connection
  // to that one broke.
  static MQLONG open(const Address& address, std::unique_ptr<Link>& out);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool broken() const { return broken_; }
  int request_seconds() const { return request_seconds_; }  // how long a request may wait

  // Passive declare: `ready` receives the count of messages ready on the queue. 404 gives 2085,
  // 405 (an exclusive queue of another connection) gives 2042.
  MQLONG probe(std::string_view queue, std::uint32_t& ready);
  // Declares a queue of `kind` with a broker-enforced depth limit that refuses further publishes
  // (none when `max_depth` is negative). 406 (it exists with other arguments or of another kind)
  // gives 2055 with `mismatch` set.
  MQLONG declare(std::string_view queue, QueueKind kind, MQLONG max_depth, bool& mismatch);
  // Deletes a queue; with `if_empty` a queue holding messages stays (2055). A replicated queue
  // cannot be deleted with `if_empty` (the broker closes the connection): look at its depth first.
  MQLONG remove(std::string_view queue, bool if_empty);
  MQLONG purge(std::string_view queue);

  // Publishes to `queue` through the default exchange with properties `p`. On kConfirmChannel
  // the call waits for the broker's confirm (a replicated queue confirms once a majority of its
  // nodes holds the message): 2053 when the queue refused it (full), 2052 when no queue took it.
  // A refusal is tried once more on the channel opened anew: a channel made while a queue was
  // electing its leader can go on refusing every publish to that queue.
  MQLONG publish(Channel channel, std::string_view queue, const Properties& p, std::span<const std::byte> body);

  // basic.get with manual acknowledgement; `out` stays empty when the queue has no message.
  MQLONG get(Channel channel, std::string_view queue, std::optional<Delivery>& out);
  // Waits up to `wait_ms` (negative: without end; 0: takes only a message ready now) for a
  // message of any of `queues` on `channel` (kGetChannel, whose consumers have prefetch 1, or
  // kProbeChannel) through one consumer each, cancelled before the call returns; `from`
  // receives the index of the queue it came from.
  // Deliveries that crossed the cancels are given back (requeued) and listed in `given_back`.
  // 2052 when a queue goes away. With `keep`, the consumer of the message taken stays until
  // ack() or requeue() settles it: a quorum queue whose leader learns that this connection's node
  // died gives back the messages of its running consumers only, so a message held by a cancelled
  // consumer (or taken by get()) would stay held by the dead connection.
  MQLONG wait(Channel channel, std::span<const std::string> queues, int wait_ms, std::optional<Delivery>& out,
              std::size_t& from, std::vector<Delivery>& given_back, bool keep = false);

  // Settle a message taken on `channel` (cancelling the consumer kept for it first).
  MQLONG ack(Channel channel, std::uint64_t tag);
  MQLONG requeue(Channel channel, std::uint64_t tag, bool multiple = false);
  // A round trip on `channel`: what was sent on it before has been done when this returns.
  MQLONG sync(Channel channel);
  MQLONG commit(Channel channel);    // tx.commit; 406 (part refused) gives 2102
  MQLONG rollback(Channel channel);  // tx.rollback

 private:
  Link() = default;
  static MQLONG open_node(const Address& address, std::size_t node, std::unique_ptr<Link>& out);
  MQLONG open_channel(Channel channel);
  // The reason for the reply of the synchronous method just called on `channel`.
  MQLONG check(Channel channel, amqp_rpc_reply_t reply);
  MQLONG check(Channel channel) { return check(channel, amqp_get_rpc_reply(conn_)); }
  MQLONG status(int code);  // a library status: 0 or 2009 (broken)
  MQLONG broke(std::string_view why);
  MQLONG read_delivery(Channel channel, Delivery& out);
  MQLONG wait_confirm();
  MQLONG next_method(amqp_frame_t& frame, const timeval* timeout);
  MQLONG release_consumer(Channel channel, std::uint64_t tag);  // the consumer kept for `tag`

  amqp_connection_state_t conn_ = nullptr;
  std::size_t node_ = 0;         // which endpoint of the address
  int request_seconds_ = 0;      // the address's request timeout
  bool broken_ = false;
  bool reopening_ = false;
  int last_close_code_ = 0;      // the AMQP code of the last channel the server closed
  std::uint64_t published_ = 0;  // confirm sequence of kConfirmChannel
  std::map<std::pair<Channel, std::uint64_t>, std::string> kept_;  // a delivery -> its consumer kept
};

// The reason of a frame reading or writing status of rabbitmq-c other than success.
std::string_view library_error(int status);

}  // namespace vxlink::mqi::amqp
