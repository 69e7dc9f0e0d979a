/*
 * Routes calls to the messages being built and to the reader that holds the parsed body. Writing
 * works on the back of formats_, so put and the group calls reach the message begun last. Reading
 * keeps its position in the caller's state bytes, and next_field delivers only once start_parse
 * and parse have succeeded.
 */
#include "fieldmap/library.hpp"

#include <cstdio>

#include "common/bounded.hpp"

namespace vxlink::fieldmap {
namespace {

constexpr Outcome kNoMessage{DM_FAILURE, "no message is being built"};
constexpr std::size_t kSubjectShown = 64;

}  // namespace

Outcome Library::start_format(std::int32_t size, std::string_view name) {
  if (size < 1) return {DM_BADPARAM, "size below 1"};
  if (!is_message_name(name)) return {DM_BADNAME, "message name not carried", name};
  Outcome outcome;
  if (formats_.size() == kMaxOpenFormats) {
    outcome = {DM_SUCCESS, "unfinished message dropped", formats_.front().name()};
    formats_.erase(formats_.begin());
  }
  formats_.emplace_back(static_cast<std::size_t>(size), name);
  return outcome;
}

Outcome Library::put(std::string_view name, std::string_view value) {
  if (formats_.empty()) return kNoMessage;
  return formats_.back().put(name, value);
}

Outcome Library::start_group(std::string_view id) {
  if (formats_.empty()) return kNoMessage;
  return formats_.back().start_group(id);
}

Outcome Library::end_group(std::string_view id) {
  if (formats_.empty()) return kNoMessage;
  return formats_.back().end_group(id);
}

Outcome Library::end_format(char* out, std::string_view name) {
  for (auto it = formats_.rbegin(); it != formats_.rend(); ++it) {
    if (it->name() != name) continue;
    const Outcome outcome = it->finish(std::span<char>(out, it->size()));
    // it.base() lies one past the element that it names, so std::prev steps back onto it. With
    // LIMIT, FXRAT and VXMON open, ending FXRAT erases FXRAT and VXMON, and LIMIT receives the
    // next put.
    formats_.erase(std::prev(it.base()), formats_.end());
    return outcome;
  }
  *out = '\0';
  return {DM_FAILURE, "no message of this name is being built", name};
}

std::size_t Library::value_room() const noexcept {
  return formats_.empty() ? 0 : formats_.back().size();
}

Delivery Library::next_field(StateBytes state) {
  // Cleared first so that the early returns below leave it false.
  last_in_group_ = false;
  if (!reader_.parsed()) return {reader_.refusal()};
  const std::optional<std::uint32_t> next = load_cursor(state, reader_.generation());
  if (!next) return {{DM_FAILURE, "parse state not started for this body"}};
  const auto& fields = reader_.fields();
  if (*next >= fields.size()) return {{DM_NOMORE}};
  // Only a delivery advances the state: a fresh one yields fields[0] and stores 1, while one at
  // the end stays there and gets DM_NOMORE again.
  store_cursor(state, reader_.generation(), *next + 1);
  last_in_group_ = fields[*next].in_group;
  return {{}, &fields[*next]};
}

void Library::reset() noexcept {
  formats_.clear();
  formats_.shrink_to_fit();
  reader_.release();
  last_error_[0] = '\0';
}

// The views need not be terminated, so each is printed with its length as precision; snprintf cuts
// what does not fit.
void Library::note(std::string_view call, const Outcome& failure) noexcept {
  const std::string_view subject = failure.subject.substr(0, kSubjectShown);
  if (subject.empty())
    std::snprintf(last_error_.data(), last_error_.size(), "%.*s: %.*s", static_cast<int>(call.size()),
                  call.data(), static_cast<int>(failure.why.size()), failure.why.data());
  else
    std::snprintf(last_error_.data(), last_error_.size(), "%.*s: %.*s [%.*s]",
                  static_cast<int>(call.size()), call.data(), static_cast<int>(failure.why.size()),
                  failure.why.data(), static_cast<int>(subject.size()), subject.data());
}

}  // namespace vxlink::fieldmap
