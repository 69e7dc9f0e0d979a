/*
 * Opens, uses and ends one connection to an AMQP broker, and turns what the library and the broker
 * answer into MQ reason codes. Callers get a Link from open, which tries the cluster's nodes in
 * turn; channels then open at first use through usable. Synchronous requests are judged by check,
 * which answers a channel the broker closed by opening it again, while a lost connection goes
 * through broke and stays lost. What the broker sends unasked (deliveries, cancels, confirms) is
 * read by dispatch, driven by pump, and lands in the consumers' windows, the sets of unsettled
 * tags and the confirm counters. Acks and requeues settle those tags, and publishes on the confirm
 * channel wait for the counters to catch up.
 */
#include "mqi/backends/amqp/link.hpp"

#include "mqi/core/log.hpp"

#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vxlink::mqi::amqp {
namespace {

// Nothing is copied: the result points into `text`, which must stay alive until the library call
// that takes it returns. The cast is there only because the library's type has no const form.
amqp_bytes_t bytes_of(std::string_view text) {
  return amqp_bytes_t{text.size(), const_cast<char*>(text.data())};
}

// The view points into the library's memory, so callers that keep the text copy it into a
// std::string before they read more frames.
std::string_view view_of(amqp_bytes_t bytes) {
  return {static_cast<const char*>(bytes.bytes), bytes.len};
}

// For example 1500 ms becomes 1 s and 500000 us. pump raises a negative remainder to 0 before it
// comes here.
timeval timeval_of(int ms) {
  return timeval{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
}

// A header value as canonical text, for the id of a message that came without one.
void add_canonical(std::string& out, std::string_view key, const amqp_field_value_t& v) {
  // The key's NUL, the kind byte and the closing NUL mark where each part ends. The kind also
  // keeps equal texts of different types apart: a 32-bit 5 and the string "5" give different
  // results.
  out.append(key).push_back('\0');
  out.push_back(static_cast<char>(v.kind));
  switch (v.kind) {
    case AMQP_FIELD_KIND_UTF8:
    case AMQP_FIELD_KIND_BYTES: out.append(view_of(v.value.bytes)); break;
    case AMQP_FIELD_KIND_BOOLEAN: out += std::to_string(v.value.boolean); break;
    case AMQP_FIELD_KIND_I8: out += std::to_string(v.value.i8); break;
    case AMQP_FIELD_KIND_U8: out += std::to_string(v.value.u8); break;
    case AMQP_FIELD_KIND_I16: out += std::to_string(v.value.i16); break;
    case AMQP_FIELD_KIND_U16: out += std::to_string(v.value.u16); break;
    case AMQP_FIELD_KIND_I32: out += std::to_string(v.value.i32); break;
    case AMQP_FIELD_KIND_U32: out += std::to_string(v.value.u32); break;
    case AMQP_FIELD_KIND_I64:
    case AMQP_FIELD_KIND_TIMESTAMP: out += std::to_string(v.value.i64); break;
    case AMQP_FIELD_KIND_U64: out += std::to_string(v.value.u64); break;
    case AMQP_FIELD_KIND_F32: out += std::to_string(v.value.f32); break;
    case AMQP_FIELD_KIND_F64: out += std::to_string(v.value.f64); break;
    // Entries are added in the order they arrived, without sorting, so the same entries in another
    // order give another text.
    case AMQP_FIELD_KIND_TABLE:
      for (int i = 0; i < v.value.table.num_entries; ++i)
        add_canonical(out, view_of(v.value.table.entries[i].key), v.value.table.entries[i].value);
      break;
    case AMQP_FIELD_KIND_ARRAY:
      // Array elements have no names; each goes in under an empty key.
      for (int i = 0; i < v.value.array.num_entries; ++i) add_canonical(out, {}, v.value.array.entries[i]);
      break;
    default: break;  // decimals and voids count by their kind
  }
  out.push_back('\0');
}

// The flag tells an absent property (nullopt) from one that was sent empty (an empty string).
std::optional<std::string> text_of(const amqp_basic_properties_t& p, amqp_flags_t flag, amqp_bytes_t value) {
  if (!(p._flags & flag)) return std::nullopt;
  return std::string(view_of(value));
}

Properties properties_of(const amqp_basic_properties_t& p) {
  Properties out;
  out.message_id = text_of(p, AMQP_BASIC_MESSAGE_ID_FLAG, p.message_id);
  out.correlation_id = text_of(p, AMQP_BASIC_CORRELATION_ID_FLAG, p.correlation_id);
  out.reply_to = text_of(p, AMQP_BASIC_REPLY_TO_FLAG, p.reply_to);
  out.type = text_of(p, AMQP_BASIC_TYPE_FLAG, p.type);
  out.content_type = text_of(p, AMQP_BASIC_CONTENT_TYPE_FLAG, p.content_type);
  out.expiration = text_of(p, AMQP_BASIC_EXPIRATION_FLAG, p.expiration);
  out.app_id = text_of(p, AMQP_BASIC_APP_ID_FLAG, p.app_id);
  if (p._flags & AMQP_BASIC_PRIORITY_FLAG) out.priority = p.priority;
  if (p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) out.delivery_mode = p.delivery_mode;
  if (p._flags & AMQP_BASIC_TIMESTAMP_FLAG) out.timestamp = p.timestamp;
  if (!(p._flags & AMQP_BASIC_HEADERS_FLAG)) return out;
  for (int i = 0; i < p.headers.num_entries; ++i) {
    const amqp_table_entry_t& e = p.headers.entries[i];
    std::string_view key = view_of(e.key);
    bool text = e.value.kind == AMQP_FIELD_KIND_BYTES || e.value.kind == AMQP_FIELD_KIND_UTF8;
    // The descriptor counts only as bytes of exactly sizeof(MQMD), because fill_delivery copies
    // that many bytes out of it. Headers starting with "x-" stay out of other_headers: the broker
    // adds such ones itself, and x-delivery-count changes between deliveries, so an id made from
    // it would not stay the same for the same message.
    if (key == kDescriptorHeader && e.value.kind == AMQP_FIELD_KIND_BYTES && e.value.value.bytes.len == sizeof(MQMD))
      out.descriptor = std::string(view_of(e.value.value.bytes));
    else if (key == kCorrelFormHeader && text)
      out.correl_form = std::string(view_of(e.value.value.bytes));
    else if (!key.starts_with("x-"))
      add_canonical(out.other_headers, key, e.value);
  }
  return out;
}

// The broker's x-delivery-count header, 0 without one.
MQLONG delivery_count_of(const amqp_basic_properties_t& p) {
  if (!(p._flags & AMQP_BASIC_HEADERS_FLAG)) return 0;
  for (int i = 0; i < p.headers.num_entries; ++i) {
    const amqp_table_entry_t& e = p.headers.entries[i];
    if (view_of(e.key) != "x-delivery-count") continue;
    const amqp_field_value_t& v = e.value;
    // The count may come in different integer widths, and another kind counts as 0. The unsigned
    // 64-bit value is cut before the cast, since one above the signed range would turn negative
    // and then be clamped to 0 instead of to the upper limit.
    std::int64_t n = v.kind == AMQP_FIELD_KIND_I64 || v.kind == AMQP_FIELD_KIND_TIMESTAMP ? v.value.i64
                     : v.kind == AMQP_FIELD_KIND_U64 ? static_cast<std::int64_t>(std::min<std::uint64_t>(v.value.u64, 999999999))
                     : v.kind == AMQP_FIELD_KIND_I32 ? v.value.i32
                     : v.kind == AMQP_FIELD_KIND_U32 ? v.value.u32
                     : v.kind == AMQP_FIELD_KIND_I16 ? v.value.i16
                     : v.kind == AMQP_FIELD_KIND_U16 ? v.value.u16
                     : v.kind == AMQP_FIELD_KIND_I8 ? v.value.i8
                     : v.kind == AMQP_FIELD_KIND_U8 ? v.value.u8 : 0;
    return static_cast<MQLONG>(std::clamp<std::int64_t>(n, 0, 999999999));
  }
  return 0;
}

// Body and properties are filled first because descriptor_from builds a descriptor out of them
// when the message brought none.
void fill_delivery(const amqp_message_t& m, Delivery& d) {
  d.body.assign(static_cast<const char*>(m.body.bytes), m.body.len);
  d.props = properties_of(m.properties);
  d.delivery_count = delivery_count_of(m.properties);
  d.has_md = d.props.descriptor.has_value();
  // The size was checked in properties_of. The bytes are copied rather than read in place, as the
  // string's buffer is not an MQMD object.
  if (d.has_md) std::memcpy(&d.md, d.props.descriptor->data(), sizeof(MQMD));
  else d.md = descriptor_from(d.props, d.body);
  // What the broker says of a message overrides what its descriptor said at the put.
  d.persistent = d.props.delivery_mode == 2;
  // A priority of 12 becomes 9, and a message without one gets 0, whatever its descriptor says.
  d.priority = d.props.priority ? std::min<MQLONG>(*d.props.priority, 9) : 0;
}

}  // namespace

std::string_view library_error(int status) { return amqp_error_string2(status); }

// The system's reason why a TCP connection to `e` fails now (0 when it succeeds): the library
// keeps only "a socket error occurred". One more attempt, on the failure path alone, bounded.
int connect_error(const Endpoint& e) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed lookup returns 0, which unreachable_text takes as "nothing learned" and answers with
  // the library's own text. Only the first address found is tried.
  if (getaddrinfo(e.host.c_str(), std::to_string(e.port).c_str(), &hints, &found) != 0 || !found) return 0;
  int error = 0;
  // Non-blocking, so that the poll below, not the system's own connect timeout, limits the wait to
  // 2 seconds.
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0) {
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) error = errno;
    if (error == EINPROGRESS) {
      pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
      socklen_t length = sizeof error;
      // A writable socket means only that the attempt has ended; SO_ERROR holds how, with 0 for
      // success. Silence for 2 seconds, or a failing poll, is reported as ETIMEDOUT.
      error = ::poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : ETIMEDOUT;
    }
    ::close(fd);
  }
  freeaddrinfo(found);
  return error;
}

// Why a connection to `e` could not be opened, and what to check.
std::string unreachable_text(int status, const Endpoint& e) {
  const std::string node = e.host + ":" + std::to_string(e.port);
  // Only the library's general socket error is worth a second attempt; other statuses already say
  // what happened. If that attempt succeeds, error is 0 and the texts below are used instead.
  if (const int error = status == AMQP_STATUS_SOCKET_ERROR ? connect_error(e) : 0)
    return std::string(std::strerror(error)) + " at " + node +
           (error == ECONNREFUSED ? ": is the broker running, and listening on that port?" : "");
  if (status == AMQP_STATUS_HOSTNAME_RESOLUTION_FAILED) return "the host name " + e.host + " cannot be resolved";
  // The 10 s repeats connect_timeout of open_node: the two must change together.
  if (status == AMQP_STATUS_TIMEOUT) return "no answer from " + node + " within 10 s";
  return std::string(library_error(status)) + " (" + node + ")";
}

namespace {

// The node that a new connection tries first: the one that last took a connection, moved on to
// the next when a connection to it breaks; at first the one the process id picks, so that many
// processes do not all sit on the first node (or the first listed one, when told so). One for the
// process, as MQI_SERVER is.
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);
// Holds an index that may lie past the last node, since broke stores node_ + 1 without knowing how
// many nodes there are. first_node brings it back into range: after node 2 of 3 breaks, 3 % 3
// gives node 0.
std::atomic<std::size_t> preferred_node{kNoNode};

std::size_t first_node(std::size_t nodes, bool spread) {
  std::size_t node = preferred_node.load();
  // With three nodes, process id 4711 starts at node 1 (4711 % 3). The value is not stored here;
  // open stores the node that really took the connection.
  if (node == kNoNode) node = spread ? static_cast<std::size_t>(::getpid()) : 0;
  return node % nodes;
}

}  // namespace

// Tries each node once, going round from the first choice: with three nodes and first 2 the order
// is 2, 0, 1. When none answers, the reason of the last one tried is returned and `out` is left
// alone. The address must name at least one endpoint, as the count is used as a divisor.
MQLONG Link::open(const Address& a, std::unique_ptr<Link>& out) {
  assert(!a.endpoints.empty());
  const std::size_t n = a.endpoints.size(), first = first_node(n, a.spread);
  MQLONG rc = MQRC_Q_MGR_NOT_AVAILABLE;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t node = (first + k) % n;
    rc = open_node(a, node, out);
    if (rc == MQRC_NONE) {
      preferred_node = node;
      out->node_ = node;
      if (n > 1) log_line("connected through node " + std::to_string(node + 1) + " of the cluster", masked(a, node));
      return rc;
    }
  }
  return rc;
}

// The Link owns the connection from the start, so an early return or a thrown bad_alloc still
// destroys it through ~Link. `out` is set only at the very end, when login and probe channel both
// work.
MQLONG Link::open_node(const Address& a, std::size_t node, std::unique_ptr<Link>& out) {
  std::unique_ptr<Link> link(new Link());
  link->conn_ = amqp_new_connection();
  if (!link->conn_) throw std::bad_alloc();
  amqp_socket_t* socket = a.tls ? amqp_ssl_socket_new(link->conn_) : amqp_tcp_socket_new(link->conn_);
  if (!socket) throw std::bad_alloc();
  std::string where = masked(a, a.endpoints.size() > 1 ? std::optional(node) : std::nullopt);
  if (a.tls) {
    const char* ca = std::getenv("MQI_SSL_CAFILE");
    // An empty variable counts as an unset one. The connection is refused here rather than opened
    // without a CA to check the broker's certificate against.
    if (!ca || !*ca) {
      log_line("amqps:// needs the CA file in MQI_SSL_CAFILE", where);
      return MQRC_Q_MGR_NOT_AVAILABLE;
    }
    if (int rc = amqp_ssl_socket_set_cacert(socket, ca)) {
      log_line("cannot read the CA file of MQI_SSL_CAFILE", library_error(rc));
      return MQRC_Q_MGR_NOT_AVAILABLE;
    }
    // Both checks must be on before the socket opens, since the TLS handshake happens inside the
    // open.
    amqp_ssl_socket_set_verify_peer(socket, 1);
    amqp_ssl_socket_set_verify_hostname(socket, 1);
  }
  timeval connect_timeout{10, 0};
  const Endpoint& e = a.endpoints[node];
  if (int rc = amqp_socket_open_noblock(socket, e.host.c_str(), e.port, &connect_timeout)) {
    log_line("cannot reach the broker at " + where, unreachable_text(rc, e));
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  amqp_rpc_reply_t login = amqp_login(link->conn_, a.vhost.c_str(), 0, 131072, a.heartbeat_seconds,
                                      AMQP_SASL_METHOD_PLAIN, a.user.c_str(), a.password.c_str());
  if (login.reply_type != AMQP_RESPONSE_NORMAL) {
    std::string detail = login.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
                             ? std::string(library_error(login.library_error))
                             : "refused";
    // Only a connection.close from the broker carries a text of its own; in the other cases the
    // library's text or "refused" has to do.
    if (login.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && login.reply.id == AMQP_CONNECTION_CLOSE_METHOD)
      detail = view_of(static_cast<amqp_connection_close_t*>(login.reply.decoded)->reply_text);
    log_line("the broker refused the login to " + where, detail);
    // Makes ~Link skip the closing handshake, which has no logged-in peer to answer it, and only
    // free the connection.
    link->broken_ = true;
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  link->request_seconds_ = a.request_seconds;
  const timeval request_timeout{a.request_seconds, 0};
  // From here on a request that stays unanswered this long ends as a library exception, which
  // check treats as a broken connection.
  amqp_set_rpc_timeout(link->conn_, &request_timeout);
  // The other channels open at their first use: many connections never need most of them.
  if (link->open_channel(kProbeChannel) != MQRC_NONE) return MQRC_Q_MGR_NOT_AVAILABLE;
  out = std::move(link);
  return MQRC_NONE;
}

// conn_ is null when the library could not make a connection at all. A broken connection is freed
// without a goodbye, because its socket is already shut down or its login failed.
Link::~Link() {
  if (!conn_) return;
  if (!broken_) amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
  amqp_destroy_connection(conn_);
}

// The gate in front of the requests: a broken link is never revived, while a channel not opened
// yet is opened now.
MQLONG Link::usable(Channel channel) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  return opened_.count(channel) ? MQRC_NONE : open_channel(channel);
}

// Also used to replace a channel that was closed, so it resets what this class remembers of the
// old one. The channel is taken out of opened_ first: if the open fails, the next usable tries
// again instead of using a dead channel.
MQLONG Link::open_channel(Channel channel) {
  opened_.erase(channel);
  amqp_channel_open(conn_, channel);
  if (MQLONG rc = check(channel)) return rc;
  opened_.insert(channel);
  // Transaction mode belongs to the channel and is gone after a reopen, so it is selected each
  // time, before the first publish or ack.
  if (channel == kTxChannel || channel == kAdminChannel) {
    amqp_tx_select(conn_, channel);
    return check(channel);
  }
  if (channel == kConfirmChannel) {
    // Publishes still waiting for their confirm went with the channel closed under them.
    confirms_lost_ = confirms_lost_ || confirmed_ < published_;
    // The broker numbers publishes from 1 again on a new confirm channel. With the old counts
    // kept, wait_confirms would wait for numbers that never come.
    published_ = confirmed_ = 0;
    refused_.clear();
    amqp_confirm_select(conn_, channel);
    return check(channel);
  }
  // The consumers of the channel went with it, and the broker took back what they held.
  for (auto& [tag, consumer] : consumers_)
    if (consumer.channel == channel) {
      // The entry is marked, not erased, so that a caller waiting in pump sees the cancel. Its
      // window is emptied because those delivery tags mean nothing on the new channel, and
      // settling them there would make the broker close it.
      consumer.cancelled = true;
      consumer.window.clear();
    }
  unsettled_.erase(channel);
  if (channel == kGetChannel || channel == kCatalogueChannel) {
    // The limit applies to consumers started afterwards, so it has to be set before any consume.
    // RabbitMQ refuses a stream consumer on a channel without one.
    amqp_basic_qos(conn_, channel, 0, kPrefetch, 0);
    return check(channel);
  }
  return MQRC_NONE;
}

// Repeated calls are harmless: only the first one logs, moves the preferred node and shuts the
// socket down. Later ones just return the reason.
MQLONG Link::broke(std::string_view why) {
  if (!broken_) log_line("the connection to the broker is broken", why);
  // The next connection starts with the node after this one (a node of a cluster that went down).
  std::size_t node = node_;
  // Moves on only if the preferred node is still this one. When two links on node 1 break, the
  // first sets 2 and the second finds 2 instead of 1 and leaves it, so no node is skipped.
  if (!broken_) preferred_node.compare_exchange_strong(node, node_ + 1);
  // Nothing more goes over this connection: the broker sees it end now, not at the disconnect.
  if (int fd = amqp_get_sockfd(conn_); !broken_ && fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // Set last, because the steps above test it. The socket is only shut down, not closed: the
  // descriptor still belongs to the library until ~Link destroys the connection.
  broken_ = true;
  return MQRC_CONNECTION_BROKEN;
}

// For calls that only send and get no reply. Any failure breaks the link, since a frame may have
// gone out in part and nothing can follow it.
MQLONG Link::status(int code) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  return code == AMQP_STATUS_OK ? MQRC_NONE : broke(library_error(code));
}

// Judges a reply and repairs what can be repaired. Library errors and a connection.close end the
// link. A channel.close costs only the channel: it is opened again before the reason is returned,
// so the caller may go on using it, but what the old channel held or had not committed is gone.
MQLONG Link::check(Channel channel, amqp_rpc_reply_t reply) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return MQRC_NONE;
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return broke(library_error(reply.library_error));
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      break;
    default:
      return broke("no reply from the broker");
  }
  if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
    auto* close = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
    std::string text(view_of(close->reply_text));
    amqp_connection_close_ok_t ok{};
    // The result is not looked at, as the link is given up on the next line either way.
    amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
    return broke(text);
  }
  if (reply.reply.id != AMQP_CHANNEL_CLOSE_METHOD) return broke("an unexpected reply from the broker");
  auto* close = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
  // Kept for declare and remove, which tell a failed precondition from the general reason returned
  // below.
  last_close_code_ = close->reply_code;
  // Copied now, because the reopening below reads new frames and the library may reuse the memory
  // of this one.
  std::string text(view_of(close->reply_text));
  amqp_channel_close_ok_t ok{};
  // The broker accepts the channel number again only after this answer, so it goes out before the
  // reopen.
  if (int rc = amqp_send_method(conn_, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok)) return status(rc);
  int code = last_close_code_;
  // open_channel calls check itself. Without this guard, a broker that closes the new channel too
  // would send the two round in circles.
  if (reopening_) return broke("a channel could not be reopened: " + text);
  reopening_ = true;
  MQLONG reopened = open_channel(channel);
  reopening_ = false;
  // The reopen may have overwritten the code; callers need the one of the close that started all
  // this.
  last_close_code_ = code;
  if (reopened != MQRC_NONE) return reopened;
  switch (code) {
    case AMQP_NOT_FOUND: return MQRC_UNKNOWN_OBJECT_NAME;
    case AMQP_RESOURCE_LOCKED: return MQRC_OBJECT_IN_USE;
    default:
      log_line("the broker refused a request", text);
      return MQRC_RESOURCE_PROBLEM;
  }
}

// Handles one frame. Without a timeout it waits until something comes; `idle` is set only when the
// timeout passed with no frame, which is no error.
MQLONG Link::dispatch(const timeval* timeout, bool& idle) {
  idle = false;
  amqp_frame_t frame;
  timeval left = timeout ? *timeout : timeval{};
  int rc = timeout ? amqp_simple_wait_frame_noblock(conn_, &frame, &left) : amqp_simple_wait_frame(conn_, &frame);
  if (rc == AMQP_STATUS_TIMEOUT) {
    idle = true;
    return MQRC_NONE;
  }
  if (rc != AMQP_STATUS_OK) return status(rc);
  // The header and body frames of a message are read by read_delivery straight after their method,
  // so anything else left here carries nothing to act on.
  if (frame.frame_type != AMQP_FRAME_METHOD) return MQRC_NONE;
  const auto channel = static_cast<Channel>(frame.channel);
  // Dresses an unasked close as the reply to a request, so that check handles both in the same
  // way.
  const amqp_rpc_reply_t server{AMQP_RESPONSE_SERVER_EXCEPTION, frame.payload.method, 0};
  switch (frame.payload.method.id) {
    case AMQP_CONNECTION_CLOSE_METHOD:
      return check(channel, server);
    case AMQP_CHANNEL_CLOSE_METHOD: {
      // Once the channel is open again, the close is no failure of the wait in progress. Waiting
      // callers learn of it through cancelled consumers or lost confirms.
      MQLONG closed = check(channel, server);
      return closed == MQRC_CONNECTION_BROKEN ? closed : MQRC_NONE;
    }
    case AMQP_BASIC_DELIVER_METHOD: {
      auto* deliver = static_cast<amqp_basic_deliver_t*>(frame.payload.method.decoded);
      Delivery d;
      d.tag = deliver->delivery_tag;
      d.redelivered = deliver->redelivered;
      // Tag and flags are taken out of the decoded method before read_delivery reads further
      // frames.
      const std::string tag(view_of(deliver->consumer_tag));
      if (MQLONG got = read_delivery(channel, d)) return got;
      // Recorded before the message reaches a window, so that settle can count it among the tags
      // still open on the channel.
      unsettled_[channel].insert(d.tag);
      Consumer& consumer = consumers_[tag];
      consumer.channel = channel;
      consumer.window.push_back(std::move(d));
      return MQRC_NONE;
    }
    case AMQP_BASIC_CANCEL_METHOD: {
      auto* cancel = static_cast<amqp_basic_cancel_t*>(frame.payload.method.decoded);
      // The broker ends a consumer by itself, for instance when its queue is deleted. The channel
      // lives on, so the messages already in the window stay there and can still be settled.
      consumers_[std::string(view_of(cancel->consumer_tag))].cancelled = true;
      return MQRC_NONE;
    }
    case AMQP_BASIC_RETURN_METHOD: {
      amqp_message_t m;
      // The returned message must be read off the connection to reach the next frames. Only the
      // fact is kept: the broker sends the return before the confirm, so wait_confirms finds the
      // flag set in time.
      amqp_rpc_reply_t r = amqp_read_message(conn_, channel, &m, 0);
      if (r.reply_type != AMQP_RESPONSE_NORMAL) return check(channel, r);
      amqp_destroy_message(&m);
      returned_ = true;
      return MQRC_NONE;
    }
    case AMQP_BASIC_ACK_METHOD:
    case AMQP_BASIC_NACK_METHOD: {
      if (channel != kConfirmChannel) return MQRC_NONE;
      const bool ack = frame.payload.method.id == AMQP_BASIC_ACK_METHOD;
      std::uint64_t tag = ack ? static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded)->delivery_tag
                              : static_cast<amqp_basic_nack_t*>(frame.payload.method.decoded)->delivery_tag;
      bool multiple = ack ? static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded)->multiple
                          : static_cast<amqp_basic_nack_t*>(frame.payload.method.decoded)->multiple;
      // Confirms come in order: a multiple one covers every number since the last.
      if (!ack) {
        // With confirmed_ at 4, a multiple nack for 7 refuses 5, 6 and 7; a single one refuses 7
        // alone.
        for (std::uint64_t n = multiple ? confirmed_ + 1 : tag; n <= tag; ++n) refused_.push_back(n);
      }
      // A refused publish counts as answered too, otherwise the wait for it would last until the
      // timeout.
      confirmed_ = std::max(confirmed_, tag);
      return MQRC_NONE;
    }
    default:
      return MQRC_NONE;
  }
}

// Reads frames until ready() holds. A negative wait has no limit, and 0 handles just what has
// already arrived. Running out of time also returns MQRC_NONE, so a caller has to test its
// condition again afterwards.
MQLONG Link::pump(int wait_ms, const std::function<bool()>& ready) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  MQLONG rc = MQRC_NONE;
  while (rc == MQRC_NONE && !ready()) {
    bool idle = false;
    if (wait_ms < 0) {
      rc = dispatch(nullptr, idle);
      continue;
    }
    // Worked out anew for each frame, so that many small frames do not each get the full wait.
    // Past the deadline it is 0: frames already here are still taken, and the loop ends at the
    // first idle answer.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    timeval t = timeval_of(static_cast<int>(std::max<decltype(left)>(left, 0)));
    rc = dispatch(&t, idle);
    if (idle) break;
  }
  // Frames still queued live in these buffers, so they are released only when the queue is empty.
  if (!amqp_frames_enqueued(conn_)) amqp_maybe_release_buffers(conn_);
  return broken_ ? MQRC_CONNECTION_BROKEN : rc;
}

// A passive declare: it creates nothing and only asks. For a missing queue the broker closes the
// channel, so check reopens it and returns MQRC_UNKNOWN_OBJECT_NAME, and messages held on that
// channel go back to their queues. `ready` is set on success only.
MQLONG Link::probe(std::string_view queue, std::uint32_t& ready, Channel channel) {
  if (MQLONG rc = usable(channel)) return rc;
  amqp_queue_declare_ok_t* ok = amqp_queue_declare(conn_, channel, bytes_of(queue), 1, 0, 0, 0, amqp_empty_table);
  if (MQLONG rc = check(channel)) return rc;
  ready = ok->message_count;
  return MQRC_NONE;
}

// Declaring a queue that exists with the same arguments succeeds and changes nothing. With other
// arguments `mismatch` is set and MQRC_Q_NOT_EMPTY returned. A negative max_depth means no limit.
MQLONG Link::declare(std::string_view queue, QueueKind kind, MQLONG max_depth, bool& mismatch) {
  mismatch = false;
  if (MQLONG rc = usable(kProbeChannel)) return rc;
  // Room for the most that can be needed: one entry for the type or the priorities, and two for
  // the depth limit. The table points into this array, which lives until the declare has been
  // sent.
  std::array<amqp_table_entry_t, 3> args{};
  int count = 0;
  auto arg = [&](const char* key) -> amqp_field_value_t& {
    args[count].key = amqp_cstring_bytes(key);
    return args[count++].value;
  };
  auto number = [&](const char* key, MQLONG value) {
    amqp_field_value_t& v = arg(key);
    v.kind = AMQP_FIELD_KIND_I32;
    v.value.i32 = value;
  };
  auto text = [&](const char* key, const char* value) {
    amqp_field_value_t& v = arg(key);
    v.kind = AMQP_FIELD_KIND_UTF8;
    v.value.bytes = amqp_cstring_bytes(value);
  };
  // An exclusive queue is declared non-durable and disappears with its connection. Like a classic
  // one it gets priorities 0 to 9, which the argument below cannot give to quorum queues or
  // streams.
  const bool replicated = kind == QueueKind::replicated, exclusive = kind == QueueKind::exclusive;
  if (kind == QueueKind::stream) text("x-queue-type", "stream");
  else if (replicated) text("x-queue-type", "quorum");
  else number("x-max-priority", 9);
  // For a depth of 5 a quorum queue is given 4: the fifth message still finds 4, which is not
  // above the limit, and the sixth finds 5 and is refused. The clamp keeps a depth of 0 from
  // becoming a negative length.
  if (max_depth >= 0 && kind != QueueKind::stream) {
    // A quorum queue refuses a publish only once it holds more than its limit.
    number("x-max-length", replicated ? std::max<MQLONG>(max_depth - 1, 0) : max_depth);
    // Without this the broker would drop the oldest message to make room, and the publisher would
    // never hear that the queue was full.
    text("x-overflow", "reject-publish");
  }
  amqp_table_t table{count, args.data()};
  amqp_queue_declare(conn_, kProbeChannel, bytes_of(queue), 0, !exclusive, exclusive, 0, table);
  // check sets the code only when a channel closes, so one left from an earlier request would be
  // taken for this one's.
  last_close_code_ = 0;
  MQLONG rc = check(kProbeChannel);
  if (last_close_code_ == AMQP_PRECONDITION_FAILED) {
    mismatch = true;
    return MQRC_Q_NOT_EMPTY;
  }
  return rc;
}

// The broker does the emptiness test itself, so no message can slip in between test and delete.
// Its refusal comes as a failed precondition and becomes MQRC_Q_NOT_EMPTY.
MQLONG Link::remove(std::string_view queue, bool if_empty) {
  if (MQLONG rc = usable(kProbeChannel)) return rc;
  amqp_queue_delete(conn_, kProbeChannel, bytes_of(queue), 0, if_empty);
  last_close_code_ = 0;
  MQLONG rc = check(kProbeChannel);
  return last_close_code_ == AMQP_PRECONDITION_FAILED ? MQRC_Q_NOT_EMPTY : rc;
}

// Removes only the messages waiting in the queue; those delivered but not yet settled stay.
MQLONG Link::purge(std::string_view queue) {
  if (MQLONG rc = usable(kProbeChannel)) return rc;
  amqp_queue_purge(conn_, kProbeChannel, bytes_of(queue));
  return check(kProbeChannel);
}

namespace {

// The properties of a publish. The texts point into `p`, which must outlive the publish.
struct PublishProperties {
  amqp_basic_properties_t props{};
  std::array<amqp_table_entry_t, 2> headers{};

  explicit PublishProperties(const Properties& p) {
    auto text = [&](const std::optional<std::string>& value, amqp_flags_t flag, amqp_bytes_t& field) {
      // An absent value leaves its flag clear, while an empty one is sent as empty: the
      // counterpart of text_of on the reading side.
      if (!value) return;
      props._flags |= flag;
      field = bytes_of(*value);
    };
    text(p.message_id, AMQP_BASIC_MESSAGE_ID_FLAG, props.message_id);
    text(p.correlation_id, AMQP_BASIC_CORRELATION_ID_FLAG, props.correlation_id);
    text(p.reply_to, AMQP_BASIC_REPLY_TO_FLAG, props.reply_to);
    text(p.type, AMQP_BASIC_TYPE_FLAG, props.type);
    text(p.content_type, AMQP_BASIC_CONTENT_TYPE_FLAG, props.content_type);
    text(p.expiration, AMQP_BASIC_EXPIRATION_FLAG, props.expiration);
    text(p.app_id, AMQP_BASIC_APP_ID_FLAG, props.app_id);
    if (p.priority) props._flags |= AMQP_BASIC_PRIORITY_FLAG, props.priority = *p.priority;
    if (p.delivery_mode) props._flags |= AMQP_BASIC_DELIVERY_MODE_FLAG, props.delivery_mode = *p.delivery_mode;
    if (p.timestamp) props._flags |= AMQP_BASIC_TIMESTAMP_FLAG, props.timestamp = *p.timestamp;
    int count = 0;
    auto header = [&](const std::optional<std::string>& value, const char* key, std::uint8_t kind) {
      if (!value) return;
      headers[count].key = amqp_cstring_bytes(key);
      headers[count].value.kind = kind;
      headers[count].value.value.bytes = bytes_of(*value);
      ++count;
    };
    // The kinds matter: properties_of accepts the descriptor only as bytes.
    header(p.descriptor, kDescriptorHeader, AMQP_FIELD_KIND_BYTES);
    header(p.correl_form, kCorrelFormHeader, AMQP_FIELD_KIND_UTF8);
    if (count) props._flags |= AMQP_BASIC_HEADERS_FLAG, props.headers = amqp_table_t{count, headers.data()};
  }
  // props.headers points into this object's own array, so a copy would refer to the array of the
  // original.
  PublishProperties(const PublishProperties&) = delete;
  PublishProperties& operator=(const PublishProperties&) = delete;
};

}  // namespace

// Sends to the default exchange, which routes by queue name. Off the confirm channel, MQRC_NONE
// means only that the message was sent; on a transactional channel a refusal shows at the commit.
// On the confirm channel it waits for the broker's answer, and for those of earlier unconfirmed
// publishes too, so these should be collected with wait_confirms first.
MQLONG Link::publish(Channel channel, std::string_view queue, const Properties& p,
                     std::span<const std::byte> body) {
  if (MQLONG rc = usable(channel)) return rc;
  if (channel != kConfirmChannel) {
    PublishProperties props(p);
    amqp_bytes_t content{body.size(), const_cast<std::byte*>(body.data())};
    return status(amqp_basic_publish(conn_, channel, amqp_empty_bytes, bytes_of(queue), 0, 0, &props.props, content));
  }
  MQLONG result = MQRC_NONE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt) {
      // Refused: once more on a new channel (closing it gives back nothing, it holds no message).
      amqp_channel_close(conn_, kConfirmChannel, AMQP_REPLY_SUCCESS);
      if (MQLONG rc = check(kConfirmChannel)) return rc;
      if (MQLONG rc = open_channel(kConfirmChannel)) return rc;
    }
    std::uint64_t sequence = 0;
    if (MQLONG rc = publish_unconfirmed(queue, p, body, sequence)) return rc;
    std::vector<std::uint64_t> refused;
    bool returned = false;
    if (MQLONG rc = wait_confirms(refused, returned)) return rc;
    // A refusal wins over a return. Either leads to one more attempt, and the second attempt's
    // result is final.
    result = !refused.empty() ? MQRC_Q_FULL : returned ? MQRC_Q_DELETED : MQRC_NONE;
    if (result == MQRC_NONE) break;
  }
  return result;
}

MQLONG Link::publish_unconfirmed(std::string_view queue, const Properties& p, std::span<const std::byte> body,
                                 std::uint64_t& sequence) {
  if (MQLONG rc = usable(kConfirmChannel)) return rc;
  PublishProperties props(p);
  amqp_bytes_t content{body.size(), const_cast<std::byte*>(body.data())};
  // Sent as mandatory, so a message that reaches no queue is returned; otherwise the broker would
  // confirm it and it would be lost unnoticed.
  int rc = amqp_basic_publish(conn_, kConfirmChannel, amqp_empty_bytes, bytes_of(queue), 1, 0, &props.props, content);
  if (rc != AMQP_STATUS_OK) return status(rc);
  // Counted only once sent, to stay in step with the broker's own numbering: the first publish on
  // a new channel is 1. The caller finds this number again in `refused`.
  sequence = ++published_;
  return MQRC_NONE;
}

MQLONG Link::wait_confirms(std::vector<std::uint64_t>& refused, bool& returned) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  // The request timeout bounds the wait for the last confirm.
  MQLONG rc = pump(request_seconds_ * 1000, [&] { return confirmed_ >= published_; });
  // Without an answer nobody can tell whether the messages were stored, and a late confirm would
  // be mixed up with the next batch, so the link is given up.
  if (rc == MQRC_NONE && confirmed_ < published_) rc = broke("no confirm from the broker");
  // Results are handed over and reset even on failure, so that the next batch does not inherit
  // them.
  refused = std::move(refused_);
  refused_.clear();
  returned = returned_;
  returned_ = false;
  // If the channel closes with 3 published and 1 confirmed, open_channel sets both to 0 and the
  // wait ends as if complete. This flag is what keeps that from passing for success.
  if (rc == MQRC_NONE && confirms_lost_) {
    log_line("the broker closed the confirm channel before it confirmed every publish");
    rc = MQRC_RESOURCE_PROBLEM;
  }
  confirms_lost_ = false;
  return rc;
}

// Must follow directly on the deliver or get-ok method, whose header and body frames come next on
// the channel. The caller fills in the tag and the redelivered flag, which only the method holds.
MQLONG Link::read_delivery(Channel channel, Delivery& d) {
  amqp_message_t m;
  amqp_rpc_reply_t r = amqp_read_message(conn_, channel, &m, 0);
  if (r.reply_type != AMQP_RESPONSE_NORMAL) return check(channel, r);
  fill_delivery(m, d);
  amqp_destroy_message(&m);
  return MQRC_NONE;
}

// Takes one message without waiting. It stays unsettled until ack or requeue, or until its channel
// closes.
MQLONG Link::get(Channel channel, std::string_view queue, std::optional<Delivery>& out) {
  assert(channel == kProbeChannel || channel == kAdminChannel);
  out.reset();
  if (MQLONG rc = usable(channel)) return rc;
  amqp_rpc_reply_t r = amqp_basic_get(conn_, channel, bytes_of(queue), 0);
  if (MQLONG rc = check(channel, r)) return rc;
  // An empty queue is a normal answer: MQRC_NONE with `out` left empty.
  if (r.reply.id != AMQP_BASIC_GET_OK_METHOD) return MQRC_NONE;
  auto* ok = static_cast<amqp_basic_get_ok_t*>(r.reply.decoded);
  Delivery d;
  d.tag = ok->delivery_tag;
  d.redelivered = ok->redelivered;
  if (MQLONG rc = read_delivery(channel, d)) return rc;
  unsettled_[channel].insert(d.tag);
  out = std::move(d);
  if (!amqp_frames_enqueued(conn_)) amqp_maybe_release_buffers(conn_);
  return MQRC_NONE;
}

MQLONG Link::consume(Channel channel, std::string_view queue, std::string& tag,
                     std::optional<std::string_view> stream_offset) {
  assert(channel == kGetChannel || channel == kCatalogueChannel || channel == kAdminChannel);
  if (MQLONG rc = usable(channel)) return rc;
  amqp_table_entry_t offset{};
  amqp_table_t args = amqp_empty_table;
  // The argument is for streams only and says where to start; read_stream passes "last". The table
  // points at `offset`, which therefore lives outside this block.
  if (stream_offset) {
    offset.key = amqp_cstring_bytes("x-stream-offset");
    offset.value.kind = AMQP_FIELD_KIND_UTF8;
    offset.value.value.bytes = bytes_of(*stream_offset);
    args = amqp_table_t{1, &offset};
  }
  // The empty tag lets the broker choose a unique one. Messages need an ack, which is what makes
  // requeue possible later.
  auto* ok = amqp_basic_consume(conn_, channel, bytes_of(queue), amqp_empty_bytes, 0, 0, 0, args);
  // A missing queue is reported as deleted here, unlike in probe and get.
  if (MQLONG rc = check(channel)) return rc == MQRC_UNKNOWN_OBJECT_NAME ? MQRC_Q_DELETED : rc;
  tag.assign(view_of(ok->consumer_tag));
  Consumer& consumer = consumers_[tag];
  consumer.channel = channel;
  consumer.cancelled = false;
  return MQRC_NONE;
}

// Does nothing for a consumer that is unknown or already cancelled. Cancelling gives no messages
// back: those in the window remain the caller's to settle before it forgets the tag.
MQLONG Link::cancel(Channel channel, const std::string& tag) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  auto it = consumers_.find(tag);
  if (it == consumers_.end() || it->second.cancelled) return MQRC_NONE;
  it->second.cancelled = true;
  amqp_basic_cancel(conn_, channel, bytes_of(tag));
  if (MQLONG rc = check(channel)) return rc;
  // Deliveries sent before the cancel's answer were put aside by the library while it waited.
  return pump(0, [] { return false; });
}

MQLONG Link::settle(Channel channel, std::span<const std::uint64_t> tags, bool requeue) {
  if (broken_) return MQRC_CONNECTION_BROKEN;
  if (tags.empty()) return MQRC_NONE;
  std::vector<std::uint64_t> sorted(tags.begin(), tags.end());
  std::sort(sorted.begin(), sorted.end());
  std::set<std::uint64_t>& unsettled = unsettled_[channel];
  // One multiple settle when the tags are all the unsettled ones up to the last of them.
  std::size_t below = 0;
  // With 3, 4, 5 and 8 unsettled, settling 3, 4 and 5 counts three up to 5 and takes one frame.
  // Settling just 3 and 5 also counts three, but has two tags, so each goes alone and 4 stays
  // held. This needs distinct tags that are still unsettled.
  for (auto it = unsettled.begin(); it != unsettled.end() && *it <= sorted.back(); ++it) ++below;
  const bool multiple = sorted.size() > 1 && below == sorted.size();
  auto one = [&](std::uint64_t tag, bool many) {
    return requeue ? amqp_basic_nack(conn_, channel, tag, many, 1) : amqp_basic_ack(conn_, channel, tag, many);
  };
  if (multiple) {
    if (int rc = one(sorted.back(), true)) return status(rc);
  } else {
    for (std::uint64_t tag : sorted)
      if (int rc = one(tag, false)) return status(rc);
  }
  // The broker sends no answer to a settle, so the tags are dropped as soon as the frames are out.
  // On a transactional channel the settle takes effect at the commit.
  for (std::uint64_t tag : sorted) unsettled.erase(tag);
  return MQRC_NONE;
}

MQLONG Link::ack(Channel channel, std::span<const std::uint64_t> tags) { return settle(channel, tags, false); }

MQLONG Link::requeue(Channel channel, std::span<const std::uint64_t> tags) { return settle(channel, tags, true); }

// A round trip to the broker. It handles a channel's requests in order, so once this is answered,
// an error in an earlier ack or requeue has come back as a channel close and check reports it.
MQLONG Link::sync(Channel channel) {
  if (MQLONG rc = usable(channel)) return rc;
  // A consumer prefetch of the channel's own value: answered by the channel, no queue involved.
  amqp_basic_qos(conn_, channel, 0, channel == kGetChannel || channel == kCatalogueChannel ? kPrefetch : 0, 0);
  return check(channel);
}

// Publishes and settles made on a transactional channel since the last commit take effect together
// here, and a publish refused by a full queue makes this call fail.
MQLONG Link::commit(Channel channel) {
  if (MQLONG rc = usable(channel)) return rc;
  amqp_tx_commit(conn_, channel);
  return check(channel);
}

// Drops the publishes and settles since the last commit. AMQP does not redeliver on a rollback:
// messages taken before stay held by the channel until they are settled again.
MQLONG Link::rollback(Channel channel) {
  if (MQLONG rc = usable(channel)) return rc;
  amqp_tx_rollback(conn_, channel);
  return check(channel);
}

}  // namespace vxlink::mqi::amqp
