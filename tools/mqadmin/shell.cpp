#include "tools/mqadmin/shell.hpp"

#include "tools/mqadmin/files.hpp"

#include <cstdio>

namespace vxlink::mqadmin {

int run_stream(mqi::Session& session, std::istream& in, bool interactive, const RunOptions& options) {
  if (interactive)
    std::printf("mqadmin: connected to queue manager %s; one statement a line, END or Ctrl-D leaves\n",
                options.qmgr.c_str());
  StatementSplitter splitter;
  int failures = 0, line_no = 0;
  for (std::string line;;) {
    if (interactive) {
      std::printf("%s", splitter.continuing() ? "   > " : (options.qmgr + "> ").c_str());
      std::fflush(stdout);
    }
    const ReadResult read = read_line(in, kMaxScript, line);
    if (read == ReadResult::failed) break;
    ++line_no;
    if (read == ReadResult::too_long) {
      std::fprintf(stderr, "line %d: longer than %zu bytes; nothing after it was run\n", line_no, kMaxScript);
      return failures + 1;
    }
    std::optional<Statement> st = splitter.line(line);
    if (!st) continue;
    if (is_end(*st)) return failures;
    if (!run_statement(session, *st, options, stdout, stderr)) ++failures;
  }
  if (interactive) std::printf("\n");  // the shell's prompt starts on a line of its own
  if (std::optional<Statement> st = splitter.finish(); st && !is_end(*st))
    if (!run_statement(session, *st, options, stdout, stderr)) ++failures;
  return failures;
}

}  // namespace vxlink::mqadmin
