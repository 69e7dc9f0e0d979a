#include "interface/exit_lines.hpp"

#include <cassert>

#include "interface/interface_log.hpp"

namespace vxlink::interfaces {

void log_exit(const char* tag, std::span<const ExitLine> lines, std::int32_t reason) noexcept {
  assert(!lines.empty());
  const ExitLine* line = &lines.back();
  // The scan goes on after a match, so of two rows with the same reason the later one wins.
  for (const ExitLine& row : lines.first(lines.size() - 1))
    if (row.reason == reason) line = &row;
  if (line->stateLine == StateLine::before) log_text(tag, kState, line->action, line->text);
  log_text(tag, line->msgClass, line->action, line->text);
  if (line->stateLine == StateLine::after) log_text(tag, kState, line->action, line->text);
}

}  // namespace vxlink::interfaces
