/*
 * Counts each tick but writes only at multiples of kStep on a terminal: 999 ticks print nothing,
 * the 1000th prints, and the destructor erases only a written line.
 */
#include "tools/mqadmin/progress.hpp"

#include "tools/mqadmin/text.hpp"

#include <cstdio>
#include <unistd.h>

namespace vxlink::mqadmin {

Progress::Progress(std::string doing) : doing_(std::move(doing)), shown_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (!written_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void Progress::tick() {
  if (++count_ % kStep != 0 || !shown_) return;
  std::fprintf(stderr, "\r%s: %s", doing_.c_str(), messages(count_).c_str());
  std::fflush(stderr);
  written_ = true;
}

}  // namespace vxlink::mqadmin
