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

#include "mqi/backends/amqp/address.hpp"
#include "mqi/backends/amqp/properties.hpp"

#include <mqi.h>

#include <amqp.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::mqi::amqp {

// Each channel has one job, so that a channel the server closes never takes another job's
// state with it.
enum Channel : amqp_channel_t {
  kTxChannel = 1,         // transactional: puts under syncpoint to classic queues
  kGetChannel = 2,        // the consumers of input handles, each with a window of kPrefetch
  kProbeChannel = 3,      // declares, deletes, purges; browsing and selecting gets (basic.get)
  kAdminChannel = 4,      // transactional: changes of the catalogue (see catalogue_queue.hpp)
  kConfirmChannel = 5,    // confirms on: puts that wait for the broker's confirm
  kCatalogueChannel = 6,  // reads of a catalogue kept in a stream
};

// The messages the broker sends a consumer ahead of the gets that take them.
inline constexpr std::uint16_t kPrefetch = 16;

// What a declare makes: a durable queue with priorities 0-9 on one node; an exclusive one with
// priorities, deleted with this connection; a durable quorum queue, kept by a majority of the
// cluster's nodes, without priorities; or a durable stream, kept the same way, read without
// taking.
enum class QueueKind { classic, exclusive, replicated, stream };

// A message taken from a queue, not yet acknowledged.
struct Delivery {
  std::uint64_t tag = 0;
  bool redelivered = false;
  // The broker's count of the earlier deliveries given back (a quorum queue's x-delivery-count;
  // 0 where the broker does not count).
  MQLONG delivery_count = 0;
  Properties props;
  bool has_md = false;     // the message carries mqi's descriptor (else it came from another client)
  MQMD md{};               // that descriptor, or the one made from the properties
  bool persistent = false;
  MQLONG priority = 0;
  std::string body;
};

class Link {
 public:
  // Connects and logs in; each channel opens at its first use. 2059 when the broker cannot be reached or refuses
  // the login (logged with the masked URL, never the password). With several nodes, each is
  // tried in turn: a process starts at the node its process id picks (or the first listed, when
  // the address says so), so that the connections of many processes spread over the nodes; later
  // connections start at the one that last took a connection, or the next one when a connection
  // to that one broke.
  static MQLONG open(const Address& address, std::unique_ptr<Link>& out);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool broken() const { return broken_; }
  int request_seconds() const { return request_seconds_; }  // how long a request may wait
  std::size_t node() const { return node_; }                // which endpoint of the address

  // Passive declare: `ready` receives the count of messages ready on the queue. 404 gives 2085,
  // 405 (an exclusive queue of another connection) gives 2042. Asked on the channel of a
  // consumer of the queue, the answer comes after every delivery the queue had sent that
  // consumer before it answered (the queue sends both, in order); a 404 closes that channel.
  MQLONG probe(std::string_view queue, std::uint32_t& ready, Channel channel = kProbeChannel);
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
  // Publishes on kConfirmChannel without waiting; `sequence` receives its confirm number.
  MQLONG publish_unconfirmed(std::string_view queue, const Properties& p, std::span<const std::byte> body,
                             std::uint64_t& sequence);
  // Waits for the confirms of everything published on kConfirmChannel so far; `refused` receives
  // the confirm numbers the broker refused (nack), `returned` whether a message found no queue.
  MQLONG wait_confirms(std::vector<std::uint64_t>& refused, bool& returned);

  // basic.get with manual acknowledgement on kProbeChannel or kAdminChannel (never on a channel
  // with consumers, whose deliveries would be read as this message); `out` stays empty when the
  // queue has no message.
  MQLONG get(Channel channel, std::string_view queue, std::optional<Delivery>& out);

  // A consumer on `queue` (on kGetChannel with a window of kPrefetch, kCatalogueChannel, or
  // kAdminChannel without a window's bound),
  // with the arguments of `args` (x-stream-offset for a stream). Its deliveries gather in its
  // window as frames are read by any call of this link. 2052/2085 when the queue is not there.
  MQLONG consume(Channel channel, std::string_view queue, std::string& tag,
                 std::optional<std::string_view> stream_offset = std::nullopt);
  // Cancels a consumer; what it had been sent stays in its window, deliveries that crossed the
  // cancel included.
  MQLONG cancel(Channel channel, const std::string& tag);
  // The deliveries of a consumer not yet taken, in the order they came; cancelled() tells
  // whether the server or cancel() ended the consumer. forget() drops the window (its messages
  // must have been settled).
  std::deque<Delivery>& window(const std::string& tag) { return consumers_[tag].window; }
  bool cancelled(const std::string& tag) { return consumers_[tag].cancelled; }
  void forget(const std::string& tag) { consumers_.erase(tag); }
  // Reads frames until `ready()` holds, for up to `wait_ms` (negative: without end; 0: only what
  // has come already). A consumer the server cancels (its queue deleted) ends the wait as well.
  MQLONG pump(int wait_ms, const std::function<bool()>& ready);

  // Settle messages taken on `channel`: acknowledged, or given back to their queue. Several are
  // settled by one multiple settle when no other unsettled message of the channel lies among them.
  MQLONG ack(Channel channel, std::span<const std::uint64_t> tags);
  MQLONG requeue(Channel channel, std::span<const std::uint64_t> tags);
  MQLONG ack(Channel channel, std::uint64_t tag) { return ack(channel, std::span(&tag, 1)); }
  MQLONG requeue(Channel channel, std::uint64_t tag) { return requeue(channel, std::span(&tag, 1)); }
  // A round trip on `channel` that touches no queue: what was sent on it before has been done
  // when this returns.
  MQLONG sync(Channel channel);
  MQLONG commit(Channel channel);    // tx.commit; 406 (part refused) gives 2102
  MQLONG rollback(Channel channel);  // tx.rollback

 private:
  struct Consumer {
    Channel channel = kGetChannel;
    std::deque<Delivery> window;
    bool cancelled = false;
  };

  Link() = default;
  static MQLONG open_node(const Address& address, std::size_t node, std::unique_ptr<Link>& out);
  MQLONG open_channel(Channel channel);
  MQLONG usable(Channel channel);  // opens the channel at its first use
  // The reason for the reply of the synchronous method just called on `channel`.
  MQLONG check(Channel channel, amqp_rpc_reply_t reply);
  MQLONG check(Channel channel) { return check(channel, amqp_get_rpc_reply(conn_)); }
  MQLONG status(int code);  // a library status: 0 or 2009 (broken)
  MQLONG broke(std::string_view why);
  MQLONG read_delivery(Channel channel, Delivery& out);
  // Reads one frame (waiting up to `timeout`, none: without end) and does what it says: a
  // delivery goes to its consumer's window, a confirm or a return to the confirm state, a
  // cancel or a close to their consumer or channel. `idle` is set when no frame came in time.
  MQLONG dispatch(const timeval* timeout, bool& idle);
  MQLONG settle(Channel channel, std::span<const std::uint64_t> tags, bool requeue);

  amqp_connection_state_t conn_ = nullptr;
  std::size_t node_ = 0;         // which endpoint of the address
  int request_seconds_ = 0;      // the address's request timeout
  bool broken_ = false;
  bool reopening_ = false;
  int last_close_code_ = 0;      // the AMQP code of the last channel the server closed
  // kConfirmChannel: the confirm number of the last publish, the highest one confirmed so far,
  // the refused ones and whether a message came back unrouted since the last wait_confirms.
  std::uint64_t published_ = 0, confirmed_ = 0;
  std::vector<std::uint64_t> refused_;
  bool returned_ = false;
  bool confirms_lost_ = false;   // the channel closed with publishes unconfirmed
  std::set<Channel> opened_;                                   // the channels open now
  std::map<std::string, Consumer> consumers_;                  // by consumer tag
  std::map<Channel, std::set<std::uint64_t>> unsettled_;       // delivery tags not yet settled
};

// The reason of a frame reading or writing status of rabbitmq-c other than success.
std::string_view library_error(int status);

}  // namespace vxlink::mqi::amqp
