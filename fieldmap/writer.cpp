#include "writer.hpp"

#include <algorithm>

#include "bounded.hpp"

namespace vxlink::fieldmap {
namespace {

constexpr std::size_t kInitialReserve = 64 * 1024;

struct ValueScan {
  bool allowed = true;
  bool needs_cdata = false;
};

ValueScan scan(std::string_view value) noexcept {
  ValueScan s;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_value_byte(c)) s.allowed = false;
    if (c == '<' || c == '>' || c == '&') s.needs_cdata = true;
  }
  return s;
}

}  // namespace

Writer::Writer(std::size_t size, std::string_view name) : limit_(size - 1), name_(name) {
  text_.reserve(std::min(size, kInitialReserve));
  open_tag(name_);
}

void Writer::append(std::string_view piece) {
  if (overflow_) return;
  if (piece.size() > limit_ - text_.size()) {
    overflow_ = true;
    return;
  }
  text_.append(piece);
}

void Writer::open_tag(std::string_view tag) {
  append("<");
  append(tag);
  append(">");
}

void Writer::close_tag(std::string_view tag) {
  append("</");
  append(tag);
  append(">");
}

// "]]>" cannot stand inside one section: it is split as "]]" + "]]><![CDATA[" + ">".
void Writer::append_cdata(std::string_view value) {
  constexpr std::string_view kEnd = "]]>";
  append("<![CDATA[");
  for (std::size_t at = value.find(kEnd); at != std::string_view::npos; at = value.find(kEnd)) {
    append(value.substr(0, at + 2));
    append("]]><![CDATA[");
    value.remove_prefix(at + 2);
  }
  append(value);
  append(kEnd);
}

Outcome Writer::overflowed() const noexcept {
  return {DM_TOOLARGE, "the message is larger than its size", name_};
}

Outcome Writer::put(std::string_view name, std::string_view value) {
  if (overflow_) return overflowed();
  if (name.size() > kNameMax || !is_name(name)) return {DM_BADNAME, "field name skipped", name};
  const ValueScan s = scan(value);
  if (!s.allowed) return {DM_BADVALUE, "value with a control byte skipped", name};

  if (group_open_ && !group_written_) {
    open_tag(group_);
    group_written_ = true;
  }
  if (value.empty()) {
    append("<");
    append(name);
    append("/>");
  } else {
    open_tag(name);
    if (s.needs_cdata)
      append_cdata(value);
    else
      append(value);
    close_tag(name);
  }
  return overflow_ ? overflowed() : Outcome{};
}

Outcome Writer::start_group(std::string_view id) {
  if (overflow_) return overflowed();
  if (group_open_) return {DM_FAILURE, "groups do not nest; group not opened", id};
  if (id.size() > kNameMax || !is_name(id)) return {DM_BADNAME, "group id refused", id};
  group_.assign(id);
  group_open_ = true;
  group_written_ = false;
  return {};
}

Outcome Writer::end_group(std::string_view id) {
  if (!group_open_) return {DM_FAILURE, "no group is open", id};
  if (group_written_) close_tag(group_);
  group_open_ = false;
  if (overflow_) return overflowed();
  if (id != group_) return {DM_FAILURE, "group closed under another id", id};
  return {};
}

Outcome Writer::finish(std::span<char> out) {
  if (group_open_ && group_written_) close_tag(group_);
  group_open_ = false;
  close_tag(name_);
  if (overflow_ || !fits(out, text_)) {
    copy_bounded(out, {});
    return overflowed();
  }
  copy_bounded(out, text_);
  return {};
}

}  // namespace vxlink::fieldmap
