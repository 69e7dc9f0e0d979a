// The command language of `mqadmin run`, parsed apart from any I/O:
//   DEFINE QLOCAL(NAME) [ATTRIBUTE(value)]... [REPLACE]
//   DEFINE QMODEL(NAME) ...        ALTER QLOCAL(NAME) attributes...
//   DELETE QLOCAL(NAME) [PURGE]    CLEAR QLOCAL(NAME)
//   DISPLAY QLOCAL(pattern*) [CURDEPTH|ATTRIBUTE|ALL]...
// where the queue attributes are those of core/queue_attributes.hpp (`mqadmin run --help` lists
// them: run.cpp writes that grammar from the same table).
//   DISPLAY QSTATUS(NAME) [CURDEPTH] [IPPROCS] [OPPROCS] [UNCOM] [MSGAGE] [LPUTTIME] [LGETTIME]
//   DISPLAY QMGR [ALL|DEADQ|...]   ALTER QMGR DEADQ(NAME)   DISPLAY CONN(*)
//   DISPLAY takes WHERE(ATTR OP VALUE), OP one of EQ NE GT LT GE LE.
// DEF, DIS, DEL and QL abbreviate; keywords are case-blind; unquoted names are upper-cased,
// quoted ones ('name') keep their case. A line ending in '-' continues with the next line as it
// is, one ending in '+' with the next line's first non-blank; lines starting with '*' are comments.
// END on a line of its own ends the input.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqadmin {

struct Statement {
  int line = 0;       // where it starts, from 1
  std::string text;   // continuations joined
};

// Joins lines into statements as they come, so that a statement runs as soon as its last line
// was read.
class StatementSplitter {
 public:
  // Takes the next line (without its newline): the statement it ends, if any.
  std::optional<Statement> line(std::string_view line);
  // At the end of the input: a statement its last line left to continue.
  std::optional<Statement> finish();
  // True while a statement waits for its continuation.
  bool continuing() const { return continuing_; }

 private:
  std::string pending_;
  int start_ = 0, line_no_ = 0;
  bool continuing_ = false, skip_blanks_ = false;
};

std::vector<Statement> split_statements(std::string_view script);

// END, which ends a session (so does the end of the input).
bool is_end(const Statement& st);

struct Command {
  std::string verb;                              // DEFINE ALTER DELETE CLEAR DISPLAY
  std::string object;                            // QLOCAL QMODEL QUEUE QSTATUS QMGR CONN
  std::string name;                              // empty for QMGR; at most 48 characters
  std::map<std::string, std::string> values;     // KEYWORD(value)
  std::vector<std::string> flags;                // keywords without a value, in order
};

// Parses one statement; on failure returns nullopt and sets `error` to what is wrong.
std::optional<Command> parse_command(std::string_view text, std::string& error);

}  // namespace vxlink::mqadmin
