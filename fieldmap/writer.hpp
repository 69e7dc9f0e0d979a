// The direct writer: appends one message body, tag by tag, into a buffer that never grows past
// the size the caller accepts. Nothing is built twice and nothing is escaped: a value that holds
// '<', '>' or '&' goes into CDATA, because callers blank every '&' of a finished body and would
// break an entity reference.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fieldmap/shared_rules.hpp"

namespace vxlink::fieldmap {

class Writer {
 public:
  // A message called name (already checked by the caller) whose text, terminator included, may
  // take size bytes (at least 1).
  Writer(std::size_t size, std::string_view name);

  const std::string& name() const noexcept { return name_; }
  // The size the message was begun with: its text with the terminator never takes more.
  std::size_t size() const noexcept { return limit_ + 1; }

  // Appends a field. DM_BADNAME and DM_BADVALUE skip it; DM_TOOLARGE once the message outgrew its
  // size, after which every call reports DM_TOOLARGE and the message ends empty.
  Outcome put(std::string_view name, std::string_view value);
  // Opens a group. Its tag is written with its first field, so an empty group leaves no trace
  // (it would read back as an empty field). DM_FAILURE when a group is already open.
  Outcome start_group(std::string_view id);
  // Closes the open group; DM_FAILURE when none is open or id names another (closed all the same).
  Outcome end_group(std::string_view id);
  // Closes the group and the message and copies the whole text with its terminator into out
  // (at least size bytes). DM_TOOLARGE when it did not fit: out then holds the empty text.
  Outcome finish(std::span<char> out);

 private:
  // Room for n more bytes, or nullptr (and the message marked too large) when they would pass
  // the size. The buffer grows on demand, so a large size costs nothing until it is used.
  char* claim(std::size_t n) {
    if (overflow_ || n > capacity_ - length_) return claim_grown(n);
    return take(n);
  }
  // claim when the buffer must grow first (capacity_ never passes limit_).
  char* claim_grown(std::size_t n);
  // The next n bytes of a buffer that has room for them.
  char* take(std::size_t n) noexcept {
    assert(capacity_ <= limit_ && n <= capacity_ - length_);
    char* at = buffer_.get() + length_;
    length_ += n;
    return at;
  }
  void write_open_group();
  bool close_tag(std::string_view tag);
  Outcome overflowed() const noexcept;

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t limit_;  // longest text, terminator not counted
  std::string name_;
  std::string group_;
  bool group_open_ = false;
  bool group_written_ = false;
  bool overflow_ = false;
};

}  // namespace vxlink::fieldmap
