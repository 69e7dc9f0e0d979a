// The log lines of a torture run. A worker writes one Record per call once the call returned, and
// a mark just before each MQCMIT begins, so that a process killed during a commit is known to be
// in doubt. Every line is appended with one write(2): a SIGKILL loses no line already written and
// at most cuts the last one, which the reader drops. Times are CLOCK_MONOTONIC nanoseconds, the
// same clock in every process of the machine.
#pragma once

#include "tests/mqi/torture/clock.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torture {

enum class Act : std::uint8_t { connect, open, put, get, commit_begins, commit, backout, disconnect };
inline constexpr int kActs = 8;
std::string_view act_name(Act act);

struct Record {
  Act act = Act::connect;
  Nanos begin = 0;
  Nanos end = 0;             // equals begin for a mark
  std::int32_t reason = 0;
  int wait_ms = -1;          // get: its WaitInterval with MQGMO_WAIT, -1 without
  int backout_count = 0;     // get
  int priority = 0;          // put and get
  bool persistent = false;   // put and get
  std::string body{};        // put and get; empty when a get returned none
};

// The line, ending in '\n': "ACT BEGIN END REASON WAIT BACKOUTS PRIORITY PERSISTENT BODY".
std::string format_record(const Record& record);
// nullopt for a line that is not a whole record with its '\n' (the last line, cut by a kill).
std::optional<Record> parse_record(std::string_view line);

// A log file opened for appending; each write is one write(2) of one whole line.
class AppendLog {
 public:
  explicit AppendLog(const std::string& path);  // throws std::system_error
  ~AppendLog();
  AppendLog(const AppendLog&) = delete;
  AppendLog& operator=(const AppendLog&) = delete;
  void write(std::string_view line) const;

 private:
  int fd_ = -1;
};

// The line without its '\n'; nullopt when it has none.
std::optional<std::string_view> whole_line(std::string_view line);

// Splits `text` at blanks into exactly `fields.size()` fields; false when the count differs.
bool split_fields(std::string_view text, std::span<std::string_view> fields);

template <typename T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace torture
