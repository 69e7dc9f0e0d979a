/*
 * Builds one message as XML text in a growing buffer kept within limit_. An element's length is
 * worked out first, claimed as one block and then filled by the put helpers, so a field is written
 * whole or not at all. A claim beyond the limit sets overflow_, which the later calls report
 * instead of writing on. finish appends the root's end tag, so it belongs at the end and is called
 * once.
 */
#include "fieldmap/writer.hpp"

#include <algorithm>
#include <cstring>

#include "common/bounded.hpp"

namespace vxlink::fieldmap {
namespace {

constexpr std::size_t kInitialCapacity = 32 * 1024;
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
// "]]>" cannot stand inside one section: it is split as "]]" + kCdataSplit + ">".
constexpr std::string_view kCdataSplit = "]]><![CDATA[";

char* put_bytes(char* at, std::string_view bytes) noexcept {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

char* put_tag(char* at, std::string_view opening, std::string_view tag) noexcept {
  at = put_bytes(at, opening);
  at = put_bytes(at, tag);
  *at = '>';
  return at + 1;
}

// The search resumes at the '>' of the last match, the same step that put takes when it splits, so
// both find the same places: "a]]>b]]>" gives 2.
std::size_t count_cdata_ends(std::string_view value) noexcept {
  std::size_t n = 0;
  for (std::size_t at = value.find(kCdataClose); at != std::string_view::npos;
       at = value.find(kCdataClose, at + 2))
    ++n;
  return n;
}

}  // namespace

// size must be at least 1, as Library::start_format ensures, or size - 1 would wrap round; a size
// of 100 gives a limit of 99.
Writer::Writer(std::size_t size, std::string_view name) : limit_(size - 1), name_(name) {
  if (char* at = claim(name_.size() + 2)) put_tag(at, "<", name_);
}

char* Writer::claim_grown(std::size_t n) {
  if (overflow_ || n > limit_ - length_) {
    overflow_ = true;
    return nullptr;
  }
  if (length_ + n > capacity_) {
    // n is known to fit under limit_ here, so the cap cannot cut below length_ + n. With a
    // capacity of 32768, 32000 used and 1000 asked for, 33000 are needed and doubling gives 65536,
    // or limit_ if that is smaller.
    const std::size_t grown = std::min(limit_, std::max({length_ + n, 2 * capacity_, kInitialCapacity}));
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (length_) std::memcpy(bigger.get(), buffer_.get(), length_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  return take(n);
}

Outcome Writer::overflowed() const noexcept {
  return {DM_TOOLARGE, "the message is larger than its size", name_};
}

void Writer::write_open_group() {
  if (char* at = claim(group_.size() + 2)) put_tag(at, "<", group_);
  group_written_ = true;
}

bool Writer::close_tag(std::string_view tag) {
  char* at = claim(tag.size() + 3);
  if (at) put_tag(at, "</", tag);
  return at != nullptr;
}

Outcome Writer::put(std::string_view name, std::string_view value) {
  if (overflow_) return overflowed();
  if (name.size() > kNameMax || !is_name(name)) return {DM_BADNAME, "field name skipped", name};
  const unsigned char classes = classes_of(value);
  if (classes & kControl) return {DM_BADVALUE, "value with a control byte skipped", name};

  // The group's start tag waits until a field has passed the checks above, so a group without an
  // accepted field leaves nothing in the message.
  if (group_open_ && !group_written_) write_open_group();
  if (value.empty()) {
    if (char* at = claim(name.size() + 3)) put_bytes(put_bytes(put_bytes(at, "<"), name), "/>");
  } else if (!(classes & kMarkup)) {
    if (char* at = claim(2 * name.size() + 5 + value.size()))
      put_tag(put_bytes(put_tag(at, "<", name), value), "</", name);
  } else {
    const std::size_t splits = count_cdata_ends(value);
    // For the name X and the value a]]>b this is 2 + 5 + 9 + 5 + 12 + 3 = 36, the first 5 being
    // the brackets and slash of the two tags.
    const std::size_t need = 2 * name.size() + 5 + kCdataOpen.size() + value.size() +
                             splits * kCdataSplit.size() + kCdataClose.size();
    if (char* const start = claim(need)) {
      char* at = put_bytes(put_tag(start, "<", name), kCdataOpen);
      for (std::size_t end = value.find(kCdataClose); end != std::string_view::npos;
           end = value.find(kCdataClose)) {
        at = put_bytes(put_bytes(at, value.substr(0, end + 2)), kCdataSplit);
        value.remove_prefix(end + 2);
      }
      at = put_tag(put_bytes(put_bytes(at, value), kCdataClose), "</", name);
      assert(at == start + need && "the sections fill exactly the room counted for them");
    }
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
  // The open group is closed even when id differs from its own; the mismatch is only reported
  // afterwards.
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
  assert(length_ <= capacity_ && capacity_ <= limit_);
  const std::string_view text(buffer_.get(), length_);
  // After an overflow the caller gets an empty text, not a message cut short.
  if (overflow_ || !fits(out, text)) {
    copy_bounded(out, {});
    return overflowed();
  }
  copy_bounded(out, text);
  return {};
}

}  // namespace vxlink::fieldmap
