// The files mqadmin reads and writes for its user: every read bounded, so that a file without end
// (/dev/zero, a pipe that never closes) ends in a refusal instead of exhausting memory; every
// write whole or not at all, into a file nobody else could have planted.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vxlink::mqadmin {

// The largest message a queue may be defined to take (MAXMSGL's bound), which bounds what any
// read of a message may hold when the queue's own limit is not known.
inline constexpr std::size_t kMaxMessageLength = 104857600;
// The largest dump file `load` reads, and the largest script `run` reads.
inline constexpr std::size_t kMaxDumpFile = std::size_t{1} << 30;
inline constexpr std::size_t kMaxScript = std::size_t{16} << 20;

enum class ReadResult { ok, too_long, failed };  // failed: errno says why

// Reads the whole of `path` (standard input for "-") into `out`: too_long, with nothing kept, as
// soon as it holds more than `limit` bytes.
ReadResult read_bounded(const std::string& path, std::size_t limit, std::string& out);

// Reads the next line of `in` into `line`, without its newline: ok, too_long once it passes
// `limit` bytes (the rest of it is not read), failed at the end of the input.
ReadResult read_line(std::istream& in, std::size_t limit, std::string& line);

// Writes `text` as the file `path`, whole or not at all: into a new file of the same directory
// (made 0600 with O_EXCL by mkstemp, so neither a planted file nor a planted link is followed),
// given its group and mode by `prepare` (an errno, or 0), synced, then renamed over `path`. 0, or
// an errno.
int write_whole(const std::string& path, std::string_view text, const std::function<int(int fd)>& prepare);

}  // namespace vxlink::mqadmin
