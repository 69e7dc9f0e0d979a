#include "mqi/backends/amqp/catalogue.hpp"

#include "mqi/core/decimal.hpp"
#include "mqi/core/names.hpp"
#include "mqi/core/queue_attributes.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

namespace vxlink::mqi::amqp {
namespace {

constexpr int kLatestFormat = [] {
  int latest = 1;
  for (const QueueAttribute& a : kQueueAttributes) latest = std::max(latest, a.catalogue_format);
  return latest;
}();
// Formats 1 to 3 are read by clients already deployed: their lines hold these fields, in order.
constexpr bool released_formats_kept() {
  constexpr std::string_view released[] = {"1MAXDEPTH", "1MAXMSGL", "1DEFPSIST", "1DEFPRTY", "1DESCR",
                                           "2BOTHRESH", "2BOQNAME", "3REPLICATED"};
  std::size_t next = 0;
  for (const QueueAttribute& a : kQueueAttributes) {
    if (a.catalogue_format > 3) continue;
    if (next == std::size(released) || released[next].substr(1) != a.keyword ||
        released[next][0] - '0' != a.catalogue_format)
      return false;
    ++next;
  }
  return next == std::size(released);
}
static_assert(released_formats_kept(), "a new attribute takes a new catalogue format");

// The first line of a catalogue of `format`; from the third on it says what a DEFINE without
// REPLICATED makes.
std::string header(int format, bool replicated) {
  std::string line = "mqi-catalogue " + std::to_string(format);
  if (format >= 3) line += replicated ? " replicated" : " classic";
  return line;
}

bool is_description(const QueueAttribute& a) { return std::holds_alternative<std::string QueueDef::*>(a.member) &&
                                                       std::get<std::string QueueDef::*>(a.member) == &QueueDef::description; }

// The attributes a queue's line of `format` holds after its name and type: those of format 1,
// then those each later format added, each in table order, and the description last, where the
// first format had it.
std::vector<const QueueAttribute*> line_attributes(int format) {
  std::vector<const QueueAttribute*> out;
  const QueueAttribute* description = nullptr;
  for (int f = 1; f <= format; ++f)
    for (const QueueAttribute& a : kQueueAttributes) {
      if (a.catalogue_format != f) continue;
      if (is_description(a)) description = &a;
      else out.push_back(&a);
    }
  assert(description && "every format holds the description");
  out.push_back(description);
  return out;
}

// The tab-separated fields of a line, exactly `count` of them (the last may hold no tab).
bool split(std::string_view line, std::size_t count, std::vector<std::string_view>& f) {
  // The fields are views into `line`, so the text must outlive them.
  f.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t tab = i + 1 < count ? line.find('\t') : std::string_view::npos;
    if (i + 1 < count && tab == std::string_view::npos) return false;
    f.push_back(line.substr(0, tab));
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
  }
  // With a count of 2, a line of three fields leaves a tab in the last one and is refused here; a
  // line of one field has already failed above.
  return f.back().find('\t') == std::string_view::npos;
}

std::optional<QueueDef> decode_line(std::string_view line, const std::vector<const QueueAttribute*>& attributes) {
  std::vector<std::string_view> f;
  if (!split(line, 2 + attributes.size(), f)) return std::nullopt;
  QueueDef d;
  const auto type = decimal_within<MQLONG>(f[1], MQQT_LOCAL, MQQT_MODEL);
  if (!valid_queue_name(f[0]) || !type) return std::nullopt;
  d.name = f[0];
  d.type = *type;
  for (std::size_t i = 0; i < attributes.size(); ++i)
    if (!set_stored_value(*attributes[i], f[2 + i], d)) return std::nullopt;
  d.replicated = d.replicated.value_or(false);  // the queues of formats 1 and 2 are classic
  return d;
}

// The lowest format that holds everything the catalogue says: an attribute away from its default
// needs the format that added it.
int format_of(const Catalogue& catalogue) {
  int format = catalogue.replicated ? 3 : catalogue.qmgr.dead_letter_queue.empty() ? 1 : 2;
  const QueueDef defaults;
  for (const QueueDef& d : catalogue.queues)
    for (const QueueAttribute& a : kQueueAttributes)
      if (a.catalogue_format > format && stored_value(a, d) != stored_value(a, defaults)) format = a.catalogue_format;
  return format;
}

}  // namespace

std::string encode_catalogue(const Catalogue& catalogue) {
  const int format = format_of(catalogue);
  const std::vector<const QueueAttribute*> attributes = line_attributes(format);
  std::string out = header(format, catalogue.replicated) + '\n';
  if (format >= 2) out += "QMGR\t" + catalogue.qmgr.dead_letter_queue + '\n';
  for (const QueueDef& d : catalogue.queues) {
    out += d.name + '\t' + std::to_string(d.type);
    for (const QueueAttribute* a : attributes) {
      out += '\t';
      for (char c : stored_value(*a, d))
        out += a->kind == AttributeKind::text && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
    out += '\n';
  }
  return out;
}

std::optional<Catalogue> decode_catalogue(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  const std::string_view first = text.substr(0, nl);
  Catalogue catalogue;
  int format = 0;
  for (int f = 1; f <= kLatestFormat && format == 0; ++f)
    for (bool replicated : {false, true})
      if (format == 0 && first == header(f, replicated)) {
        format = f;
        catalogue.replicated = replicated;
      }
  if (format == 0) return std::nullopt;
  text.remove_prefix(nl + 1);
  if (format >= 2) {
    nl = text.find('\n');
    std::vector<std::string_view> f;
    if (nl == std::string_view::npos || !split(text.substr(0, nl), 2, f) || f[0] != "QMGR" ||
        (!f[1].empty() && !valid_queue_name(f[1])))
      return std::nullopt;
    catalogue.qmgr.dead_letter_queue = f[1];
    text.remove_prefix(nl + 1);
  }
  const std::vector<const QueueAttribute*> attributes = line_attributes(format);
  while (!text.empty()) {
    nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto def = decode_line(text.substr(0, nl), attributes);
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
