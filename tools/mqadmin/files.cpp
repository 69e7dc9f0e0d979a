/*
 * Reads inputs into strings under a byte limit and replaces files through a temporary neighbour.
 * Both readers clear their output first and answer with a ReadResult, while the writer hands back
 * an errno. Nothing is kept between calls, except that read_line leaves the stream where it
 * stopped.
 */
#include "tools/mqadmin/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqadmin {

ReadResult read_bounded(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::failed;
  ReadResult result = ReadResult::ok;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = ReadResult::failed;
      break;
    }
    if (n == 0) break;
    // Subtracting cannot wrap, since out never exceeds limit: with limit 10 and 8 bytes held, 3
    // more are refused because 3 > 2.
    if (static_cast<std::size_t>(n) > limit - out.size()) {
      result = ReadResult::too_long;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // close may change errno, which the caller needs to explain a failed read.
  const int saved = errno;
  if (fd != STDIN_FILENO) close(fd);
  errno = saved;
  if (result != ReadResult::ok) out.clear();
  return result;
}

ReadResult read_line(std::istream& in, std::size_t limit, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    // A last line without a newline still counts as a line; the next call reports the end.
    if (c == std::char_traits<char>::eof()) return line.empty() ? ReadResult::failed : ReadResult::ok;
    if (c == '\n') return ReadResult::ok;
    if (line.size() == limit) return ReadResult::too_long;
    line.push_back(static_cast<char>(c));
  }
}

int write_whole(const std::string& path, std::string_view text, const std::function<int(int fd)>& prepare) {
  const std::size_t slash = path.rfind('/');
  // "/a/b" gives "/a/.b.XXXXXX": rename works only within one filesystem.
  std::string temporary = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  temporary.append(".").append(slash == std::string::npos ? path : path.substr(slash + 1)).append(".XXXXXX");
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = prepare(fd);
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that path never names data that is not yet on disk.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

}  // namespace vxlink::mqadmin
