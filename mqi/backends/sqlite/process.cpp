#include "mqi/backends/sqlite/process.hpp"

#include "mqi/core/decimal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
namespace {

// The start time of a process, -1 when there is none or it has ended: a zombie, whose parent has
// not reaped it yet, never runs again and holds nothing, however long it keeps its pid. Read with
// plain system calls: the file of a process that ends while it is read fails the read (ESRCH),
// which a file stream of the standard library reports by throwing.
std::int64_t start_time_of(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[4096];
  std::size_t size = 0;
  for (ssize_t got; size < sizeof buffer && (got = ::read(fd, buffer + size, sizeof buffer - size)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return -1;
    }
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  const std::string_view stat(buffer, size);
  // The command name in parentheses may hold blanks and parentheses: fields are counted after
  // its last ')', which is field 2; the start time is field 22.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return -1;
  std::string_view rest = stat.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return -1;
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == 3 && (rest[0] == 'Z' || rest[0] == 'X')) return -1;  // the state
    if (field == 22) return vxlink::mqi::decimal<std::int64_t>(rest.substr(0, end)).value_or(-1);
    rest.remove_prefix(end);
  }
  return -1;
}

const std::string& boot_id() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string s;
    std::getline(in, s);
    return s;
  }();
  return id;
}

}  // namespace

ProcessId this_process() {
  // Read once per process: a child of fork() reads its own start time on first use.
  static std::atomic<pid_t> cached_pid{0};
  static std::atomic<std::int64_t> cached_start{0};
  pid_t pid = getpid();
  if (cached_pid.load() != pid) {
    // The start time is stored before the pid, so a thread that finds its pid cached also finds
    // the matching start time.
    cached_start.store(start_time_of(pid));
    cached_pid.store(pid);
  }
  return {pid, cached_start.load(), boot_id()};
}

std::int64_t boot_key() {
  static const std::int64_t key = static_cast<std::int64_t>(std::hash<std::string>{}(boot_id()) >> 1);
  return key;
}

bool alive(const ProcessId& id) {
  if (id.boot != boot_id()) return false;
  std::int64_t start = start_time_of(id.pid);
  // Without the test for a negative value, a failed read would match a recorded start time of -1.
  return start >= 0 && start == id.start_time;
}

ProcessOwner owner_of(const ProcessId& id) {
  const std::string dir = "/proc/" + std::to_string(id.pid);
  struct stat st {};
  ProcessOwner owner;
  if (!alive(id) || stat(dir.c_str(), &st) != 0) return owner;
  std::ifstream comm(dir + "/comm");
  std::getline(comm, owner.program);
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  owner.user = getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found ? found->pw_name
                                                                                           : std::to_string(st.st_uid);
  // Read after the owner: the same process still runs, so neither belongs to a pid reused since.
  if (!alive(id)) return {};
  return owner;
}

bool gone(std::int64_t pid, std::int64_t boot) {
  if (boot != boot_key() || pid <= 0) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool alive(std::int64_t pid, std::int64_t start_time, std::int64_t boot) {
  if (boot != boot_key() || pid <= 0) return false;
  std::int64_t start = start_time_of(static_cast<pid_t>(pid));
  return start >= 0 && start == start_time;
}

}  // namespace vxlink::mqi::sqlite
