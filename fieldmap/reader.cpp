#include "fieldmap/reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vxlink::fieldmap {
namespace {

// Fragment mode makes text outside the root visible instead of dropped; declarations, DOCTYPE,
// comments and processing instructions are parsed into nodes only so that they can be refused.
// No escapes (there are none to decode: a reference is refused), no end-of-line or attribute
// normalisation, so every byte of a value comes back as it was sent.
constexpr unsigned kParseOptions = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_ws_pcdata |
                                   pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                                   pugi::parse_comments;

constexpr Outcome bad(std::string_view why, std::string_view subject = {}) {
  return {DM_BADBODY, why, subject};
}

bool is_blank(const char* text) noexcept {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

// pugixml's node handle with its emptiness test inline: the walk asks it once per node, and every
// accessor of pugixml is a call into the shared library.
class Node : public pugi::xml_node {
 public:
  Node(pugi::xml_node node) noexcept : pugi::xml_node(node) {}
  explicit operator bool() const noexcept { return _root != nullptr; }
  bool operator!() const noexcept { return _root == nullptr; }
};

bool is_blank_text(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata && is_blank(node.value());
}

bool is_text(pugi::xml_node_type type) noexcept {
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// True when a byte of text is a control byte other than tab, LF and CR. Eight bytes at a time:
// (w - 0x20..) & ~w & 0x80.. marks the bytes below 0x20 (a borrow only spreads from a byte that
// is itself marked), and only a marked word is looked at byte by byte.
bool has_control_byte(std::string_view text) noexcept {
  constexpr std::uint64_t kLow = 0x2020202020202020u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (((word - kLow) & ~word & kHigh) && (classes_of(text.substr(at, 8)) & kControl)) return true;
  }
  return (classes_of(text.substr(at)) & kControl) != 0;
}

// Plain text may hold no reference and no "]]>"; CDATA may. Control bytes were refused for the
// whole body before.
Outcome check_text(pugi::xml_node text) noexcept {
  if (text.type() != pugi::node_pcdata) return {};
  const std::string_view value = text.value();
  if (value.find('&') != std::string_view::npos) return bad("entity or character reference");
  if (value.find("]]>") != std::string_view::npos) return bad("']]>' outside CDATA");
  return {};
}

Outcome refuse_node(pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_declaration: return bad("XML declaration");
    case pugi::node_doctype: return bad("DOCTYPE");
    case pugi::node_pi: return bad("processing instruction");
    case pugi::node_comment: return bad("comment");
    default: return bad("text beside elements", node.parent().name());
  }
}

// The length of a terminated name that is_name accepts, or 0: the check also finds its end.
std::size_t name_length(const char* name) noexcept {
  if (!(byte_class(*name) & kNameStart)) return 0;
  std::size_t n = 1;
  while (byte_class(name[n]) & kNameByte) ++n;
  return name[n] == '\0' ? n : 0;
}

// An attribute needs an '=', so a body without one is spared the look at every element.
Outcome check_element(pugi::xml_node element, bool may_have_attributes, std::string_view& name) {
  const char* text = element.name();
  name = {text, name_length(text)};
  if (name.empty()) return bad("element name refused", text);
  if (may_have_attributes && element.first_attribute()) return bad("attribute", name);
  return {};
}

}  // namespace

Outcome Reader::take(std::string_view body) {
  clear();
  ++generation_;
  if (body.size() > kBodyMax) return refuse({DM_TOOLARGE, "body longer than 4 MiB"});
  if (body.find('\0') != std::string_view::npos) return refuse(bad("NUL byte in the body"));
  body_.assign(body);
  phase_ = Phase::taken;
  return {};
}

Outcome Reader::parse() {
  switch (phase_) {
    case Phase::empty: return {DM_FAILURE, "no body was taken"};
    case Phase::refused: return refusal();
    case Phase::parsed: return {};
    case Phase::taken: break;
  }
  Outcome outcome = build();
  if (!outcome.ok()) return refuse(outcome);
  phase_ = Phase::parsed;
  return {};
}

Outcome Reader::refuse(Outcome why) {
  fields_.clear();
  joined_.clear();
  doc_.reset();
  phase_ = Phase::refused;
  refusal_status_ = why.status;
  refusal_why_ = why.why;  // a fixed text; the subject may point into the dropped tree
  return why;
}

Outcome Reader::refusal() const noexcept {
  if (phase_ == Phase::refused) return {refusal_status_, refusal_why_};
  return {DM_FAILURE, "no body was parsed"};
}

void Reader::clear() noexcept {
  phase_ = Phase::empty;
  fields_.clear();
  joined_.clear();
  doc_.reset();
  body_.clear();
  groups_ = 0;
}

void Reader::release() noexcept {
  clear();
  std::string().swap(body_);
  std::vector<Field>().swap(fields_);
}

Outcome Reader::build() {
  // Byte rules that hold everywhere are checked once over the whole body, and the text nodes
  // are looked at one by one only when the body holds an '&' or a "]]>" somewhere.
  if (has_control_byte(body_)) return bad("control byte");
  check_texts_ = body_.find('&') != std::string::npos || body_.find("]]>") != std::string::npos;
  has_equals_ = body_.find('=') != std::string::npos;
  const pugi::xml_parse_result result =
      doc_.load_buffer_inplace(body_.data(), body_.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) return bad("malformed XML", result.description());

  pugi::xml_node root;
  for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (root) return bad("more than one root element", n.name());
      root = n;
    } else if (!is_blank_text(n)) {
      return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata
                 ? bad("text outside the root element")
                 : refuse_node(n);
    }
  }
  if (!root) return bad("no root element");
  if (!is_message_name(root.name())) return bad("root is not a carried message", root.name());
  return read_message(root);
}

Outcome Reader::read_message(pugi::xml_node root) {
  std::string_view name;
  if (Outcome o = check_element(root, has_equals_, name); !o.ok()) return o;
  fields_.reserve(std::min(body_.size() / 16, kMaxFields));
  return read_children(root, false);
}

// The fields and groups inside the message (in_group false) or the fields inside a group.
Outcome Reader::read_children(pugi::xml_node parent, bool in_group) {
  for (Node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      if (is_blank_text(child)) continue;
      return refuse_node(child);
    }
    if (Outcome o = read_element(child, in_group); !o.ok()) return o;
  }
  return {};
}

// A field holds text only; an element holding elements is a group, and groups hold fields.
Outcome Reader::read_element(pugi::xml_node element, bool in_group) {
  std::string_view name;
  if (Outcome o = check_element(element, has_equals_, name); !o.ok()) return o;
  if (fields_.size() >= kMaxFields) return bad("more than 65536 fields");

  const Node first = element.first_child();
  if (!first) {
    fields_.push_back({name, {}, in_group});
    return {};
  }
  if (is_text(first.type()) && !Node(first.next_sibling())) {  // the usual field: one text
    if (check_texts_)
      if (Outcome o = check_text(first); !o.ok()) return o;
    fields_.push_back({name, first.value(), in_group});
    return {};
  }

  bool texts_only = true;
  for (Node c = first; c && texts_only; c = c.next_sibling())
    texts_only = is_text(c.type());
  if (!texts_only) {
    for (Node c = first; c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (in_group) return bad("more than 3 levels of elements (a group in a group)", name);
      if (++groups_ > kMaxGroups) return bad("more than 4096 groups");
      return read_children(element, true);
    }
    for (pugi::xml_node c = first;; c = c.next_sibling())
      if (!is_text(c.type())) return refuse_node(c);
  }

  std::string& whole = joined_.emplace_back();  // a value split over several sections
  for (Node c = first; c; c = c.next_sibling()) {
    if (Outcome o = check_text(c); !o.ok()) return o;
    whole.append(c.value());
  }
  fields_.push_back({name, whole, in_group});
  return {};
}

}  // namespace vxlink::fieldmap
