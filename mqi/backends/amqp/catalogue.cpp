#include "backends/amqp/catalogue.hpp"

#include "core/names.hpp"

#include <array>
#include <charconv>

namespace vxlink::mqi::amqp {
namespace {

constexpr std::string_view kFirstForm = "mqi-catalogue 1";
constexpr std::string_view kReplicatedLine = "mqi-catalogue 2 replicated";
constexpr std::string_view kClassicLine = "mqi-catalogue 2 classic";

bool read_number(std::string_view text, MQLONG low, MQLONG high, MQLONG& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

// One queue's line: 8 fields, or 7 in the first form (no REPLICATED).
std::optional<QueueDef> decode_line(std::string_view line, bool first_form) {
  std::array<std::string_view, 8> f;
  const std::size_t count = first_form ? 7 : 8;
  for (std::size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    std::size_t tab = last ? std::string_view::npos : line.find('\t');
    if (!last && tab == std::string_view::npos) return std::nullopt;
    f[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
  }
  std::string_view description = f[count - 1];
  if (description.find('\t') != std::string_view::npos) return std::nullopt;
  QueueDef d;
  MQLONG persistent = 0, replicated = 0;
  if (!valid_queue_name(f[0]) || !read_number(f[1], MQQT_LOCAL, MQQT_MODEL, d.type) ||
      !read_number(f[2], 0, 999999999, d.max_depth) || !read_number(f[3], 0, 104857600, d.max_msg_length) ||
      !read_number(f[4], 0, 1, persistent) || !read_number(f[5], 0, 9, d.default_priority) ||
      (!first_form && !read_number(f[6], 0, 1, replicated)))
    return std::nullopt;
  d.name = f[0];
  d.default_persistent = persistent == 1;
  d.replicated = replicated == 1;
  d.description = description;
  return d;
}

}  // namespace

std::string encode_catalogue(const Catalogue& catalogue) {
  std::string out(catalogue.replicated ? kReplicatedLine : kClassicLine);
  out += '\n';
  for (const QueueDef& d : catalogue.queues) {
    out += d.name + '\t' + std::to_string(d.type) + '\t' + std::to_string(d.max_depth) + '\t' +
           std::to_string(d.max_msg_length) + '\t' + (d.default_persistent ? "1" : "0") + '\t' +
           std::to_string(d.default_priority) + '\t' + (d.replicated.value_or(false) ? "1" : "0") + '\t';
    for (char c : d.description) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    out += '\n';
  }
  return out;
}

std::optional<Catalogue> decode_catalogue(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view first = text.substr(0, nl);
  if (first != kFirstForm && first != kReplicatedLine && first != kClassicLine) return std::nullopt;
  const bool first_form = first == kFirstForm;
  text.remove_prefix(nl + 1);
  Catalogue catalogue;
  catalogue.replicated = first == kReplicatedLine;
  while (!text.empty()) {
    nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto def = decode_line(text.substr(0, nl), first_form);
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
