// What the library holds for the process: the messages being built (innermost last), the body
// being read, and the text of the last failure. The C functions in api.cpp are thin shims over it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fieldmap/cursor.hpp"
#include "fieldmap/reader.hpp"
#include "fieldmap/shared_rules.hpp"
#include "fieldmap/writer.hpp"

namespace vxlink::fieldmap {

// A delivered field, or nothing with the reason.
struct Delivery {
  Outcome outcome;
  const Field* field = nullptr;
};

class Library {
 public:
  // Begins a message. Up to kMaxOpenFormats may be unfinished at once (a log line raising an
  // alert while a message is built); beyond that the oldest unfinished one is dropped.
  Outcome start_format(std::int32_t size, std::string_view name);
  Outcome put(std::string_view name, std::string_view value);
  Outcome start_group(std::string_view id);
  Outcome end_group(std::string_view id);
  // Finishes the innermost unfinished message called name into out, which holds the size that
  // message was begun with; the messages begun after it are dropped. out is the empty text unless
  // it succeeds.
  Outcome end_format(char* out, std::string_view name);
  // Longest value worth reading for the message being built (0 when none is).
  std::size_t value_room() const noexcept;

  Outcome start_parse(std::string_view body) { return reader_.take(body); }
  Outcome parse() { return reader_.parse(); }
  // The field after the one the state points at; advances the state.
  Delivery next_field(StateBytes state);
  // Whether the field delivered last was inside a group (false before any and after the last).
  bool last_in_group() const noexcept { return last_in_group_; }
  void end_parse() noexcept { reader_.clear(); }

  // Drops everything and gives back the memory.
  void reset() noexcept;

  // Remembers "call: why [subject]" as the last failure.
  void note(std::string_view call, const Outcome& failure) noexcept;
  const char* last_error() const noexcept { return last_error_.data(); }

 private:
  std::vector<Writer> formats_;
  Reader reader_;
  bool last_in_group_ = false;
  std::array<char, DM_ERROR_SIZE> last_error_{};
};

// The one instance of the process, made on first use.
inline Library& library() {
  static Library instance;
  return instance;
}

}  // namespace vxlink::fieldmap
