#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vxlink::testing {
namespace {

using Clock = std::chrono::steady_clock;

int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Forks and execs spec; returns the child's pid and the read end of its standard output.
pid_t start(const ProcessSpec& spec, int& outFd) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    for (const auto& entry : spec.env) putenv(const_cast<char*>(entry.c_str()));
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  if (!spec.input.empty()) {
    const ssize_t ignored = write(in[1], spec.input.data(), spec.input.size());
    (void)ignored;
  }
  close(in[1]);
  outFd = out[0];
  return pid;
}

// Reads what is available within `limit`; false at end of output or when the time ran out.
bool read_some(int fd, std::string& into, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

ProcessResult run(const ProcessSpec& spec, std::chrono::seconds limit) {
  Background process(spec);
  return process.wait(limit);
}

Background::Background(const ProcessSpec& spec) { pid_ = start(spec, out_); }

Background::~Background() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

std::string Background::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !read_some(out_, pending_, left)) return {};
  }
}

void Background::signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

ProcessResult Background::wait(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string out = std::move(pending_);
  pending_.clear();
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!read_some(out_, out, left)) break;
  }
  int status = 0;
  // Output ends a moment before the process does: give it until the deadline to exit.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return {-1, out};
    }
    usleep(2000);
  }
  reaped_ = true;
  return {decode(status), out};
}

}  // namespace vxlink::testing
