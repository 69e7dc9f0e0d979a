// The message descriptor as the standard properties of an AMQP message, both ways, so that plain
// AMQP clients on the same virtual host see and set what a descriptor says (the table of the
// mapping is docs/rabbitmq-properties.md). A message put through mqi also carries its whole
// descriptor in the header "mqi-md", which mqi readers take as it is; a message without it came
// from another client, and its descriptor is made from its properties.
//
// Queue Q of queue manager QM is the broker queue "QM/Q", so that is what reply_to holds: a plain
// client publishes its reply to reply_to on the default exchange. A broker queue outside every
// queue manager (a plain client's own reply queue) is named in ReplyToQ as '/' followed by its
// broker name, each byte other than letters, digits, '.' and '_' written as %XX; MQOPEN of such a
// name opens that broker queue.
#pragma once

#include <mqi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxlink::mqi::amqp {

// The properties and headers of one message, as plain values; unset ones are empty.
struct Properties {
  std::optional<std::string> message_id, correlation_id, reply_to, type, content_type, expiration, app_id;
  std::optional<std::uint8_t> priority, delivery_mode;
  std::optional<std::uint64_t> timestamp;  // seconds since 1970, UTC
  std::optional<std::string> descriptor;   // header "mqi-md": an MQMD as mqi stored it
  std::optional<std::string> correl_form;  // header "mqi-correl-id-form": "text" or "hex"
  // Every other header except those the broker adds ("x-" names), in a canonical text: part of
  // what makes the id of a message that came without one.
  std::string other_headers;
};

inline constexpr char kDescriptorHeader[] = "mqi-md";
inline constexpr char kCorrelFormHeader[] = "mqi-correl-id-form";
inline constexpr char kCorrelText[] = "text";  // the values of that header
inline constexpr char kCorrelHex[] = "hex";

// The properties of a put: `stored` is the descriptor as the put stores it (ids, put date and time
// filled), `own_qmgr` the queue manager of the connection (a blank ReplyToQMgr means it).
Properties properties_of(const MQMD& stored, std::string_view own_qmgr);

// The descriptor of a message from another client, made from its properties:
// - MsgId: message_id as 48 hex digits gives those bytes, a text of up to 24 bytes is padded
//   with NULs; a longer one, or none, gives an id derived from the message (its body and every
//   property and header but the broker's own), so that a redelivery has the same id. Two
//   messages equal in all of these get the same id.
// - CorrelId: correlation_id as hex when the header says so, else its text; one longer than 24
//   bytes does not fit and leaves CorrelId empty (it is never cut).
// - the rest as the table of the mapping says.
MQMD descriptor_from(const Properties& p, std::string_view body);

// The MsgId `descriptor_from` derives for a message without a usable message_id.
void derived_msg_id(const Properties& p, std::string_view body, MQBYTE (&id)[MQ_MSG_ID_LENGTH]);

// A CorrelId (or MsgId) as text or hex: text when its bytes up to the padding (NULs and blanks
// at the end) are printable ASCII, else 48 lowercase hex digits. `hex` tells which. Empty for an
// id of all zeros.
std::string id_text(const MQBYTE* id, bool& hex);
std::string hex_of(const MQBYTE* bytes, std::size_t count);

// reply_to of a put, and ReplyToQ/ReplyToQMgr of a get. A reply_to that fits neither form within
// 48 characters leaves both empty (false).
std::string reply_to_of(const MQMD& md, std::string_view own_qmgr);
bool reply_fields_of(std::string_view reply_to, MQMD& md);

// A name of the form '/' + escaped broker name, and the broker queue it stands for (nullopt when
// the name is not of that form or its escapes are bad).
std::optional<std::string> outside_queue(std::string_view name);

}  // namespace vxlink::mqi::amqp
