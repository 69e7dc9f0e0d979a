// `mqadmin run` over a stream: each statement runs as soon as its last line was read, from a
// file, a pipe or a terminal. At a terminal it is a shell: a prompt before each statement, a
// greeting, and END or end of input (Ctrl-D) to leave.
#pragma once

#include "tools/mqadmin/run.hpp"

#include <istream>

namespace vxlink::mqadmin {

// Runs the statements of `in` up to END or its end; returns the number that failed. A line longer
// than the largest script ends the run as one failure (the rest of it is not read).
int run_stream(mqi::Session& session, std::istream& in, bool interactive, const RunOptions& options);

}  // namespace vxlink::mqadmin
