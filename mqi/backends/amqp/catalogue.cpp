#include "backends/amqp/catalogue.hpp"

#include "core/names.hpp"

#include <array>
#include <charconv>

namespace vxlink::mqi::amqp {
namespace {

constexpr std::string_view kFirstLine = "mqi-catalogue 1";

bool read_number(std::string_view text, MQLONG low, MQLONG high, MQLONG& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

std::optional<QueueDef> decode_line(std::string_view line) {
  std::array<std::string_view, 7> f;
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::size_t tab = i + 1 < f.size() ? line.find('\t') : std::string_view::npos;
    if (i + 1 < f.size() && tab == std::string_view::npos) return std::nullopt;
    f[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
  }
  if (f[6].find('\t') != std::string_view::npos) return std::nullopt;
  QueueDef d;
  MQLONG persistent = 0;
  if (!valid_queue_name(f[0]) || !read_number(f[1], MQQT_LOCAL, MQQT_MODEL, d.type) ||
      !read_number(f[2], 0, 999999999, d.max_depth) || !read_number(f[3], 0, 104857600, d.max_msg_length) ||
      !read_number(f[4], 0, 1, persistent) || !read_number(f[5], 0, 9, d.default_priority))
    return std::nullopt;
  d.name = f[0];
  d.default_persistent = persistent == 1;
  d.description = f[6];
  return d;
}

}  // namespace

std::string encode_catalogue(const Catalogue& queues) {
  std::string out(kFirstLine);
  out += '\n';
  for (const QueueDef& d : queues) {
    out += d.name + '\t' + std::to_string(d.type) + '\t' + std::to_string(d.max_depth) + '\t' +
           std::to_string(d.max_msg_length) + '\t' + (d.default_persistent ? "1" : "0") + '\t' +
           std::to_string(d.default_priority) + '\t';
    for (char c : d.description) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    out += '\n';
  }
  return out;
}

std::optional<Catalogue> decode_catalogue(std::string_view text) {
  if (!text.starts_with(kFirstLine) || text.size() == kFirstLine.size() || text[kFirstLine.size()] != '\n')
    return std::nullopt;
  text.remove_prefix(kFirstLine.size() + 1);
  Catalogue queues;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto def = decode_line(text.substr(0, nl));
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
