// A count of the messages a long command has handled, for the operator watching it: on standard
// error, rewritten in place every kStep messages, only when standard error is a terminal (a log or
// a pipe gets nothing but the command's summary line).
#pragma once

#include <cstddef>
#include <string>

namespace vxlink::mqadmin {

class Progress {
 public:
  static constexpr std::size_t kStep = 1000;

  // `doing`: what the line says before the count, as "dumping FX_IN".
  explicit Progress(std::string doing);
  ~Progress();  // clears the line, so the summary that follows stands alone
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more message handled.
  void tick();

 private:
  const std::string doing_;
  const bool shown_;
  std::size_t count_ = 0;
  bool written_ = false;
};

}  // namespace vxlink::mqadmin
