#include "backends/amqp/catalogue.hpp"

#include "core/decimal.hpp"
#include "core/names.hpp"

#include <vector>

namespace vxlink::mqi::amqp {
namespace {

constexpr std::string_view kFormat1 = "mqi-catalogue 1";
constexpr std::string_view kFormat2 = "mqi-catalogue 2";
constexpr std::string_view kFormat3Replicated = "mqi-catalogue 3 replicated";
constexpr std::string_view kFormat3Classic = "mqi-catalogue 3 classic";

// The number of fields of a queue's line in each format.
constexpr std::size_t field_count(int format) { return format == 1 ? 7 : format == 2 ? 9 : 10; }

bool read_number(std::string_view text, MQLONG low, MQLONG high, MQLONG& out) {
  const auto value = decimal_within(text, low, high);
  if (value) out = *value;
  return value.has_value();
}

// The tab-separated fields of a line, exactly `count` of them (the last may hold no tab).
bool split(std::string_view line, std::size_t count, std::vector<std::string_view>& f) {
  f.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t tab = i + 1 < count ? line.find('\t') : std::string_view::npos;
    if (i + 1 < count && tab == std::string_view::npos) return false;
    f.push_back(line.substr(0, tab));
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
  }
  return f.back().find('\t') == std::string_view::npos;
}

std::optional<QueueDef> decode_line(std::string_view line, int format) {
  std::vector<std::string_view> f;
  if (!split(line, field_count(format), f)) return std::nullopt;
  QueueDef d;
  MQLONG persistent = 0, replicated = 0;
  if (!valid_queue_name(f[0]) || !read_number(f[1], MQQT_LOCAL, MQQT_MODEL, d.type) ||
      !read_number(f[2], 0, 999999999, d.max_depth) || !read_number(f[3], 0, 104857600, d.max_msg_length) ||
      !read_number(f[4], 0, 1, persistent) || !read_number(f[5], 0, 9, d.default_priority))
    return std::nullopt;
  if (format >= 2) {
    if (!read_number(f[6], 0, 999999999, d.backout_threshold) || (!f[7].empty() && !valid_queue_name(f[7])))
      return std::nullopt;
    d.backout_queue = f[7];
  }
  if (format >= 3 && !read_number(f[8], 0, 1, replicated)) return std::nullopt;
  d.name = f[0];
  d.default_persistent = persistent == 1;
  d.replicated = replicated == 1;
  d.description = f.back();
  return d;
}

// The lowest format that holds everything the catalogue says.
int format_of(const Catalogue& catalogue) {
  bool backout = !catalogue.qmgr.dead_letter_queue.empty();
  for (const QueueDef& d : catalogue.queues) {
    if (d.replicated.value_or(false)) return 3;
    backout = backout || d.backout_threshold != 0 || !d.backout_queue.empty();
  }
  return catalogue.replicated ? 3 : backout ? 2 : 1;
}

}  // namespace

std::string encode_catalogue(const Catalogue& catalogue) {
  const int format = format_of(catalogue);
  std::string out(format == 1   ? kFormat1
                  : format == 2 ? kFormat2
                                : (catalogue.replicated ? kFormat3Replicated : kFormat3Classic));
  out += '\n';
  if (format >= 2) out += "QMGR\t" + catalogue.qmgr.dead_letter_queue + '\n';
  for (const QueueDef& d : catalogue.queues) {
    out += d.name + '\t' + std::to_string(d.type) + '\t' + std::to_string(d.max_depth) + '\t' +
           std::to_string(d.max_msg_length) + '\t' + (d.default_persistent ? "1" : "0") + '\t' +
           std::to_string(d.default_priority) + '\t';
    if (format >= 2) out += std::to_string(d.backout_threshold) + '\t' + d.backout_queue + '\t';
    if (format >= 3) out += std::string(d.replicated.value_or(false) ? "1" : "0") + '\t';
    for (char c : d.description) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    out += '\n';
  }
  return out;
}

std::optional<Catalogue> decode_catalogue(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  const std::string_view first = text.substr(0, nl);
  const int format = first == kFormat1                                         ? 1
                     : first == kFormat2                                       ? 2
                     : first == kFormat3Replicated || first == kFormat3Classic ? 3
                                                                               : 0;
  if (format == 0) return std::nullopt;
  text.remove_prefix(nl + 1);
  Catalogue catalogue;
  catalogue.replicated = first == kFormat3Replicated;
  if (format >= 2) {
    nl = text.find('\n');
    std::vector<std::string_view> f;
    if (nl == std::string_view::npos || !split(text.substr(0, nl), 2, f) || f[0] != "QMGR" ||
        (!f[1].empty() && !valid_queue_name(f[1])))
      return std::nullopt;
    catalogue.qmgr.dead_letter_queue = f[1];
    text.remove_prefix(nl + 1);
  }
  while (!text.empty()) {
    nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto def = decode_line(text.substr(0, nl), format);
    if (!def || find_queue(catalogue, def->name)) return std::nullopt;
    catalogue.queues.push_back(std::move(*def));
    text.remove_prefix(nl + 1);
  }
  return catalogue;
}

const QueueDef* find_queue(const Catalogue& catalogue, std::string_view name) {
  for (const QueueDef& d : catalogue.queues)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace vxlink::mqi::amqp
