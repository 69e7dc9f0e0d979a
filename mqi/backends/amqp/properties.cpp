/*
 * Translates a message descriptor into AMQP properties and back. properties_of builds the outgoing
 * set from a stored MQMD, and descriptor_from rebuilds an MQMD from what another client sent,
 * calling derived_msg_id when the message id is missing or does not fit. Both rest on the small
 * helpers for hex, fixed-width fields, times and reply queues, so a change to one direction
 * usually needs its counterpart changed too. Nothing is shared between calls: results depend on
 * the arguments alone.
 */
#include "mqi/backends/amqp/properties.hpp"

#include "mqi/backends/amqp/address.hpp"
#include "mqi/core/client_made.hpp"
#include "mqi/core/decimal.hpp"
#include "mqi/core/log.hpp"
#include "mqi/core/names.hpp"

#include "common/bounded.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vxlink::mqi::amqp {
namespace {

// The first bytes of a MsgId derived from a message that came without one.
constexpr char kDerivedMarker[4] = {'V', 'X', 'A', 'M'};

template <std::size_t N>
std::string_view trimmed(const char (&field)[N]) {
  std::string_view text = field_view(field);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Fills a fixed field with `text` and NULs; false (field untouched) when it does not fit.
bool fill(MQBYTE* field, std::size_t width, std::string_view text) {
  // A text of exactly `width` bytes fits and leaves no NUL at the end, so readers must bound the
  // field by its width.
  if (text.size() > width) return false;
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size());
  return true;
}

template <std::size_t N>
bool fill(char (&field)[N], std::string_view text) {
  return fill(reinterpret_cast<MQBYTE*>(field), N, text);
}

// 2 * count hex digits into `out`; false (out untouched) for anything else.
bool from_hex(std::string_view text, MQBYTE* out, std::size_t count) {
  if (text.size() != 2 * count) return false;
  // Decoding goes through a scratch buffer because a bad digit may turn up halfway.
  // descriptor_from relies on this: 48 characters with one bad digit must leave CorrelId at its
  // zeros.
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  std::memcpy(out, bytes.data(), count);
  return true;
}

// '/' and '%' are left out on purpose: both get escaped, so a '%' in a written name begins an
// escape.
bool outside_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

std::optional<std::uint64_t> timestamp_of(const MQMD& md) {
  auto date = decimal<int>(std::string_view(md.PutDate, sizeof md.PutDate));
  // Only HHMMSS is read; the hundredths in the last two characters are dropped. 134502 splits
  // below into 13, 45 and 02.
  auto time = decimal<int>(std::string_view(md.PutTime, 6));
  if (!date || !time) return std::nullopt;
  tm utc{};
  utc.tm_year = *date / 10000 - 1900;
  utc.tm_mon = *date / 100 % 100 - 1;
  utc.tm_mday = *date % 100;
  utc.tm_hour = *time / 10000;
  utc.tm_min = *time / 100 % 100;
  utc.tm_sec = *time % 100;
  // timegm reads the fields as UTC whatever the process's time zone. A moment before 1970 comes
  // out negative and counts as no timestamp.
  time_t seconds = timegm(&utc);
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

void put_fields_of(std::uint64_t timestamp, MQMD& md) {
  time_t seconds = static_cast<time_t>(timestamp);
  tm utc{};
  // PutDate has room for four year digits, so a later year leaves both fields as they were.
  if (!gmtime_r(&seconds, &utc) || utc.tm_year + 1900 > 9999) return;
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  std::snprintf(time, sizeof time, "%02d%02d%02d00", utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::memcpy(md.PutDate, date, sizeof md.PutDate);
  std::memcpy(md.PutTime, time, sizeof md.PutTime);
}

// FNV-1a over the message, finished by the splitmix64 mixer: a hash that is the same in every
// process and build, which an id that must survive redelivery to another process needs.
class Digest {
 public:
  explicit Digest(std::uint64_t seed) : h_(0xcbf29ce484222325ull ^ seed) {}
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) h_ = (h_ ^ c) * 0x100000001b3ull;
    // Without the length, "ab" then "c" would hash like "a" then "bc".
    h_ = (h_ ^ bytes.size()) * 0x100000001b3ull;  // field boundaries count
  }
  std::uint64_t value() const {
    std::uint64_t z = h_ + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t h_;
};

}  // namespace

std::string hex_of(const MQBYTE* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string id_text(const MQBYTE* id, bool& hex) {
  hex = false;
  // Needs its own case: otherwise an unset id would be sent as 48 zeros.
  if (all_zero(id, MQ_CORREL_ID_LENGTH)) return {};
  std::size_t end = MQ_CORREL_ID_LENGTH;
  while (end > 0 && (id[end - 1] == 0 || id[end - 1] == ' ')) --end;
  // The test of `end` matters for an id of blanks alone: all_of is true on an empty range, and the
  // id would pass as an empty text.
  bool printable = end > 0 && std::all_of(id, id + end, [](MQBYTE b) { return b >= 0x20 && b < 0x7f; });
  if (printable) return std::string(reinterpret_cast<const char*>(id), end);
  hex = true;
  return hex_of(id, MQ_CORREL_ID_LENGTH);
}

std::optional<std::string> outside_queue(std::string_view name) {
  // A lone '/' names no queue.
  if (name.size() < 2 || name.front() != '/') return std::nullopt;
  auto decoded = percent_decoded(name.substr(1));
  if (!decoded || decoded->empty()) return std::nullopt;
  return decoded;
}

std::string reply_to_of(const MQMD& md, std::string_view own_qmgr) {
  std::string_view queue = name_in_field(md.ReplyToQ);
  if (queue.empty()) return {};
  // Tried first, because an outside queue belongs to no queue manager and ReplyToQMgr must not be
  // put before it.
  if (auto outside = outside_queue(queue)) return *outside;
  std::string_view qmgr = name_in_field(md.ReplyToQMgr);
  return std::string(qmgr.empty() ? own_qmgr : qmgr) + "/" + std::string(queue);
}

bool reply_fields_of(std::string_view reply_to, MQMD& md) {
  std::memset(md.ReplyToQ, 0, sizeof md.ReplyToQ);
  std::memset(md.ReplyToQMgr, 0, sizeof md.ReplyToQMgr);
  std::size_t slash = reply_to.find('/');
  // The split is at the first slash: "QM1/ORDERS" fills both fields. In "QM1//A" the queue part
  // "/A" would itself read as an outside name, so the whole text is escaped instead, as
  // "/QM1%2F%2FA".
  if (slash != std::string_view::npos && valid_qmgr_name(reply_to.substr(0, slash)) &&
      valid_queue_name(reply_to.substr(slash + 1)) && outside_queue(reply_to.substr(slash + 1)) == std::nullopt)
    return fill(md.ReplyToQMgr, reply_to.substr(0, slash)) && fill(md.ReplyToQ, reply_to.substr(slash + 1));
  std::string name = "/";
  for (char c : reply_to) {
    if (outside_name_char(c)) {
      name += c;
    } else {
      char escape[4];
      // The cast keeps a byte above 0x7f from being sign-extended, which would print more than two
      // digits: 0xC3 must give %C3.
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      name += escape;
    }
  }
  // An escaped byte takes three of the 48 characters, so 15 of them fit (46 with the slash) and 16
  // do not (49).
  return fill(md.ReplyToQ, name);
}

Properties properties_of(const MQMD& stored, std::string_view own_qmgr) {
  Properties p;
  // Hex even when the id is printable, so that from_hex restores all 24 bytes, padding included,
  // without a header naming the form.
  p.message_id = hex_of(stored.MsgId, sizeof stored.MsgId);
  bool hex = false;
  if (std::string correl = id_text(stored.CorrelId, hex); !correl.empty()) {
    p.correlation_id = std::move(correl);
    p.correl_form = hex ? kCorrelHex : kCorrelText;
  }
  if (std::string reply_to = reply_to_of(stored, own_qmgr); !reply_to.empty()) p.reply_to = std::move(reply_to);
  // A negative priority, such as the request for the queue's default, becomes 0.
  p.priority = static_cast<std::uint8_t>(std::clamp<MQLONG>(stored.Priority, 0, 9));
  p.delivery_mode = stored.Persistence == MQPER_PERSISTENT ? 2 : 1;
  p.timestamp = timestamp_of(stored);
  p.type = std::to_string(stored.MsgType);
  p.content_type = std::memcmp(stored.Format, MQFMT_STRING, MQ_FORMAT_LENGTH) == 0 ? "text/plain"
                                                                                  : "application/octet-stream";
  // Expiry counts tenths of a second; the broker counts milliseconds.
  if (stored.Expiry > 0) p.expiration = std::to_string(static_cast<std::int64_t>(stored.Expiry) * 100);
  if (std::string_view program = trimmed(stored.PutApplName); !program.empty()) p.app_id = std::string(program);
  p.descriptor = std::string(reinterpret_cast<const char*>(&stored), sizeof stored);
  return p;
}

void derived_msg_id(const Properties& p, std::string_view body, MQBYTE (&id)[MQ_MSG_ID_LENGTH]) {
  std::memcpy(id, kDerivedMarker, sizeof kDerivedMarker);
  std::size_t at = sizeof kDerivedMarker;
  // Twenty bytes remain after the marker, so seeds 1, 2 and 3 supply 8, 8 and 4 of them.
  for (std::uint64_t seed = 1; at < sizeof id; ++seed) {
    Digest d(seed);
    // Changing the order or the set of fields changes the id of the same message. An absent field
    // is hashed as a byte 1, which keeps it apart from an empty one.
    for (const auto* field : {&p.message_id, &p.correlation_id, &p.reply_to, &p.type, &p.content_type,
                              &p.expiration, &p.app_id, &p.correl_form})
      d.add(field->value_or("\x01"));
    d.add(p.priority ? std::to_string(*p.priority) : "-");
    d.add(p.delivery_mode ? std::to_string(*p.delivery_mode) : "-");
    d.add(p.timestamp ? std::to_string(*p.timestamp) : "-");
    d.add(p.other_headers);
    d.add(body);
    std::uint64_t v = d.value();
    std::size_t n = std::min(sizeof v, sizeof id - at);
    std::memcpy(id + at, &v, n);
    at += n;
  }
}

MQMD descriptor_from(const Properties& p, std::string_view body) {
  MQMD md = {MQMD_DEFAULT};
  // An id mqi wrote comes back as it was; another one is kept whole or not at all.
  if (!p.message_id || !(from_hex(*p.message_id, md.MsgId, sizeof md.MsgId) ||
                         fill(md.MsgId, sizeof md.MsgId, *p.message_id)))
    derived_msg_id(p, body, md.MsgId);
  // Without the hex form header, 48 hex digits are taken as text, which is too long for the field,
  // and CorrelId stays zero.
  if (p.correlation_id && !(p.correl_form == kCorrelHex && from_hex(*p.correlation_id, md.CorrelId, sizeof md.CorrelId)))
    fill(md.CorrelId, sizeof md.CorrelId, *p.correlation_id);
  if (p.reply_to && !reply_fields_of(*p.reply_to, md))
    log_line("the reply-to queue of a message from another client is longer than a queue name, so it is not given");
  md.Priority = p.priority ? std::min<MQLONG>(*p.priority, 9) : 0;
  md.Persistence = p.delivery_mode == 2 ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  if (p.timestamp) put_fields_of(*p.timestamp, md);
  auto type = p.type ? decimal<MQLONG>(*p.type) : std::nullopt;
  // A type that is not a positive number, such as "order", is replaced by a guess from reply_to,
  // even when that reply queue was too long to be given.
  md.MsgType = type && *type > 0 ? *type : p.reply_to ? MQMT_REQUEST : MQMT_DATAGRAM;
  if (p.content_type && p.content_type->starts_with("text/")) std::memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
  // Rounded up so that a short life does not become zero: 1 ms gives 1 tenth, 250 ms gives 3. The
  // cap keeps the value within MQLONG.
  if (auto ms = p.expiration ? decimal<std::int64_t>(*p.expiration) : std::nullopt; ms && *ms > 0)
    md.Expiry = static_cast<MQLONG>(std::min<std::int64_t>((*ms + 99) / 100, 0x7fffffff));
  // A longer app_id is left out, not cut. The blanks written here are what trimmed() strips on the
  // way out.
  if (p.app_id && p.app_id->size() <= sizeof md.PutApplName) {
    std::memset(md.PutApplName, ' ', sizeof md.PutApplName);
    std::memcpy(md.PutApplName, p.app_id->data(), p.app_id->size());
  }
  return md;
}

}  // namespace vxlink::mqi::amqp
