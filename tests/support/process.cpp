/*
 * Runs child programs with piped standard input and output, and bounds the waiting for their
 * output and exit by deadlines. Forking hands back a pid and a descriptor, which a Background
 * object owns until its destructor kills and reaps a child still unreaped. Lines can be read one
 * at a time first; wait then collects the remaining output and the exit code.
 */
#include "tests/support/process.hpp"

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

// Death by a signal maps above 128, as in a shell: SIGKILL, number 9, gives 137.
int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Forks and execs the program; returns the child's pid and the read end of its standard output.
pid_t start(const ProcessSpec& program, int& outFd) {
  int out[2], in[2];
  // Close-on-exec drops the child's spare pipe ends at execv; the copies made by dup2 do not
  // inherit the flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    for (const auto& entry : program.env) putenv(const_cast<char*>(entry.c_str()));
    if (!program.cwd.empty() && chdir(program.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held this write end, reading the output would never reach its end.
  close(out[1]);
  close(in[0]);
  if (!program.input.empty()) {
    const ssize_t ignored = write(in[1], program.input.data(), program.input.size());
    (void)ignored;
  }
  // Closing gives the child end of file on its standard input, even when there was no input to
  // write.
  close(in[1]);
  outFd = out[0];
  return pid;
}

// Reads what is available within `limit`; false at end of output or when the time ran out.
enum class Read { data, timeout, end };

Read read_some(int fd, std::string& into, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return Read::timeout;
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return Read::end;
  into.append(chunk, static_cast<std::size_t>(n));
  return Read::data;
}

}  // namespace

ProcessResult run(const ProcessSpec& program, std::chrono::seconds limit) {
  Background process(program);
  return process.wait(limit);
}

Background::Background(const ProcessSpec& program) { pid_ = start(program, out_); }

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
    // Text after the newline stays in pending_: from "a\nb" this call returns "a" and a later one
    // continues with "b".
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    const Read got = read_some(out_, pending_, left);
    ended_ = got == Read::end;
    if (got != Read::data) return {};
  }
}

void Background::signal(int sig) {
  // After reaping, the pid may belong to another process, so it must not be signalled.
  if (!reaped_) kill(pid_, sig);
}

ProcessResult Background::wait(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  // Output that read_line buffered but did not return comes first in the result.
  std::string out = std::move(pending_);
  pending_.clear();
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (read_some(out_, out, left) != Read::data) break;
  }
  int status = 0;
  // Output ends a moment before the process does: give it until the deadline to exit.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      // A child killed at the deadline reports -1, not 137, together with the output gathered so
      // far.
      return {-1, out};
    }
    usleep(2000);
  }
  reaped_ = true;
  return {decode(status), out};
}

bool is_size_trace(std::string_view line) {
  return line.starts_with("Setting msg size") || line.ends_with("realloc in tpSetMaxMsgSize");
}

std::string without_size_traces(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string_view line(out.data() + at, end - at);
    // Each kept line gets a newline, even a last one that had none.
    if (!is_size_trace(line)) (kept += line) += '\n';
    at = end + 1;
  }
  return kept;
}

// The limit applies to each line read, so skipped trace lines can lengthen the total wait. An
// empty result, whether a blank line, a timeout or the end of output, stops the skipping.
std::string read_own_line(Background& process, std::chrono::milliseconds limit) {
  std::string line = process.read_line(limit);
  while (!line.empty() && is_size_trace(line)) line = process.read_line(limit);
  return line;
}

}  // namespace vxlink::testing
