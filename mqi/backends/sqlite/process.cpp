#include "backends/sqlite/process.hpp"

#include "core/decimal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
namespace {

// The start time of a process, -1 when there is none. Never throws: the file of a process that is
// ending may be empty or cut short.
std::int64_t start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks and parentheses: fields are counted after
  // its last ')', which is field 2; the start time is field 22.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return -1;
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find(' '), rest.size());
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
  return start >= 0 && start == id.start_time;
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
