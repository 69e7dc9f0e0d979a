#include "backends/amqp/catalogue.hpp"

#include "core/names.hpp"

#include <vector>
#include <charconv>

namespace vxlink::mqi::amqp {
namespace {

constexpr std::string_view kFirstLine = "mqi-catalogue 1";
constexpr std::string_view kFirstLine2 = "mqi-catalogue 2";

bool read_number(std::string_view text, MQLONG low, MQLONG high, MQLONG& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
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
  if (!split(line, format == 1 ? 7 : 9, f)) return std::nullopt;
  QueueDef d;
  MQLONG persistent = 0;
  if (!valid_queue_name(f[0]) || !read_number(f[1], MQQT_LOCAL, MQQT_MODEL, d.type) ||
      !read_number(f[2], 0, 999999999, d.max_depth) || !read_number(f[3], 0, 104857600, d.max_msg_length) ||
      !read_number(f[4], 0, 1, persistent) || !read_number(f[5], 0, 9, d.default_priority))
    return std::nullopt;
  if (format == 2) {
    if (!read_number(f[6], 0, 999999999, d.backout_threshold) || (!f[7].empty() && !valid_queue_name(f[7])))
      return std::nullopt;
    d.backout_queue = f[7];
  }
  d.name = f[0];
  d.default_persistent = persistent == 1;
  d.description = f.back();
  return d;
}

bool uses_format_2(const Catalogue& queues) {
  if (!queues.qmgr.dead_letter_queue.empty()) return true;
  for (const QueueDef& d : queues)
    if (d.backout_threshold != 0 || !d.backout_queue.empty()) return true;
  return false;
}

}  // namespace

std::string encode_catalogue(const Catalogue& queues) {
  const bool two = uses_format_2(queues);
  std::string out(two ? kFirstLine2 : kFirstLine);
  out += '\n';
  if (two) out += "QMGR\t" + queues.qmgr.dead_letter_queue + '\n';
  for (const QueueDef& d : queues) {
    out += d.name + '\t' + std::to_string(d.type) + '\t' + std::to_string(d.max_depth) + '\t' +
           std::to_string(d.max_msg_length) + '\t' + (d.default_persistent ? "1" : "0") + '\t' +
           std::to_string(d.default_priority) + '\t';
    if (two) out += std::to_string(d.backout_threshold) + '\t' + d.backout_queue + '\t';
    for (char c : d.description) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    out += '\n';
  }
  return out;
}

std::optional<Catalogue> decode_catalogue(std::string_view text) {
  int format = text.starts_with(kFirstLine) ? 1 : text.starts_with(kFirstLine2) ? 2 : 0;
  if (format == 0 || text.size() == kFirstLine.size() || text[kFirstLine.size()] != '\n') return std::nullopt;
  text.remove_prefix(kFirstLine.size() + 1);
  Catalogue queues;
  if (format == 2) {
    std::size_t nl = text.find('\n');
    std::vector<std::string_view> f;
    if (nl == std::string_view::npos || !split(text.substr(0, nl), 2, f) || f[0] != "QMGR" ||
        (!f[1].empty() && !valid_queue_name(f[1])))
      return std::nullopt;
    queues.qmgr.dead_letter_queue = f[1];
    text.remove_prefix(nl + 1);
  }
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto def = decode_line(text.substr(0, nl), format);
    if (!def || find_queue(queues, def->name)) return std::nullopt;
    queues.push_back(std::move(*def));
    text.remove_prefix(nl + 1);
  }
  return queues;
}

const QueueDef* find_queue(const Catalogue& queues, std::string_view name) {
  for (const QueueDef& d : queues)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace vxlink::mqi::amqp
