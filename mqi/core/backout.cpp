#include "mqi/core/backout.hpp"

#include "mqi/core/log.hpp"
#include "mqi/core/reasons.hpp"

namespace vxlink::mqi {

std::string backout_destination(const QueueDef& source, MQLONG count, std::string_view dead_letter_queue) {
  // With a threshold of 3, counts 1 and 2 stay and 3 or more goes on; a zero or negative threshold
  // switches the rule off.
  if (source.backout_threshold <= 0 || count < source.backout_threshold) return {};
  std::string target = !source.backout_queue.empty() ? source.backout_queue : std::string(dead_letter_queue);
  if (target.empty()) {
    log_line("message backed out " + std::to_string(count) + " times stays on " + source.name,
             "no backout queue and no dead-letter queue");
    return {};
  }
  if (target == source.name) return {};  // a queue that is its own backout queue keeps them
  return target;
}

MQLONG backout_refusal(const QueueDef* target, MQLONG depth, std::size_t length) noexcept {
  if (!target) return MQRC_UNKNOWN_OBJECT_NAME;
  if (target->type != MQQT_LOCAL) return MQRC_OBJECT_TYPE_ERROR;
  if (depth >= target->max_depth) return MQRC_Q_FULL;
  if (length > static_cast<std::size_t>(target->max_msg_length)) return MQRC_MSG_TOO_BIG_FOR_Q;
  return MQRC_NONE;
}

void log_backout(std::string_view source, std::string_view target, MQLONG count, MQLONG reason) noexcept {
  // Building the text can throw, which in a noexcept function would end the process, so a line
  // that fails is dropped.
  try {
    std::string what = "message backed out " + std::to_string(count) + " times ";
    if (reason == MQRC_NONE) {
      log_line(what + "moved from " + std::string(source) + " to " + std::string(target));
      return;
    }
    log_line(what + "stays on " + std::string(source),
             "cannot move it to " + std::string(target) + ": MQRC " + std::to_string(reason) + " (" +
                 std::string(reason_text(reason)) + ")");
  } catch (...) {
  }
}

}  // namespace vxlink::mqi
