#include "reader.hpp"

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

// Length of a text node's value after checking its bytes. Plain text may hold no reference and
// no "]]>"; neither may hold a control byte.
Outcome check_text(const char* text, bool plain, std::size_t& length) noexcept {
  const char* p = text;
  for (; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!is_value_byte(c)) return bad("control byte in a value");
    if (plain) {
      if (c == '&') return bad("entity or character reference");
      if (c == '>' && p - text >= 2 && p[-1] == ']' && p[-2] == ']') return bad("']]>' outside CDATA");
    }
  }
  length = static_cast<std::size_t>(p - text);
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

Outcome check_element(pugi::xml_node element) {
  const std::string_view name = element.name();
  if (!is_name(name)) return bad("element name refused", name);
  if (element.first_attribute()) return bad("attribute", name);
  return {};
}

bool has_element_child(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

bool is_blank_text(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata && is_blank(node.value());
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
  if (Outcome o = check_element(root); !o.ok()) return o;
  fields_.reserve(body_.size() / 16);
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      if (is_blank_text(child)) continue;
      return refuse_node(child);
    }
    Outcome o = has_element_child(child) ? read_group(child) : read_field(child);
    if (!o.ok()) return o;
  }
  return {};
}

Outcome Reader::read_group(pugi::xml_node group) {
  if (Outcome o = check_element(group); !o.ok()) return o;
  if (++groups_ > kMaxGroups) return bad("more than 4096 groups");
  for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      if (is_blank_text(child)) continue;
      return refuse_node(child);
    }
    if (Outcome o = read_field(child); !o.ok()) return o;
  }
  return {};
}

Outcome Reader::read_field(pugi::xml_node field) {
  if (Outcome o = check_element(field); !o.ok()) return o;
  if (fields_.size() >= kMaxFields) return bad("more than 65536 fields");

  std::string_view value;
  std::size_t sections = 0;
  for (pugi::xml_node text = field.first_child(); text; text = text.next_sibling()) {
    const pugi::xml_node_type type = text.type();
    if (type == pugi::node_element) return bad("more than 3 levels of elements (a group in a group)", field.name());
    if (type != pugi::node_pcdata && type != pugi::node_cdata) return refuse_node(text);
    std::size_t length = 0;
    if (Outcome o = check_text(text.value(), type == pugi::node_pcdata, length); !o.ok()) return o;
    const std::string_view piece(text.value(), length);
    if (++sections == 1) {
      value = piece;
    } else {
      if (sections == 2) value = joined_.emplace_back(value);
      std::string& whole = joined_.back();
      whole.append(piece);
      value = whole;
    }
  }
  fields_.push_back({field.name(), value});
  return {};
}

}  // namespace vxlink::fieldmap
