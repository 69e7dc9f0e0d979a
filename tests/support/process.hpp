// Real processes for the system tests: run a program to completion and capture its output, or
// start one in the background, read its output line by line and signal it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::testing {

struct ProcessSpec {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) the test's environment
  std::string cwd;               // empty: the test's working directory
  std::string input;             // written to standard input, which is then closed
};

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + signal number
  std::string out;    // standard output
};

// Runs the program to its end; a program still running after `limit` is killed and fails.
ProcessResult run(const ProcessSpec& program, std::chrono::seconds limit = std::chrono::seconds(60));

class Background {
 public:
  explicit Background(const ProcessSpec& program);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The next line of standard output without its line end; empty after `limit` or at its end.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether a read met the end of standard output: the program closed it, or ended.
  bool ended() const { return ended_; }
  void signal(int sig);
  // Waits for the end and returns the exit code with the output not read yet.
  ProcessResult wait(std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  bool reaped_ = false;
  bool ended_ = false;
};

// The transport library traces its size setters on standard output; programs built on it print
// those lines among their own. These take them out.
bool is_size_trace(std::string_view line);
std::string without_size_traces(const std::string& out);
// The next line of the process's output that is not a size trace.
std::string read_own_line(Background& process, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace vxlink::testing
