// Runs the command language against a connection and prints the answers.
#pragma once

#include "mqi/core/backend.hpp"
#include "tools/mqadmin/script.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace vxlink::mqadmin {

struct RunOptions {
  std::string qmgr;   // the queue manager the session is connected to
  bool json = false;  // answers and failures as one JSON object a line
};

// The statements of the command language, as the usage text lists them: one line or more each,
// indented by two blanks; the queue attributes those of core/queue_attributes.hpp.
std::string command_grammar();

// Runs one statement: its answer goes to `out`, or its failure to `err` as run_script writes it;
// false when it failed. Both streams are flushed.
bool run_statement(mqi::Session& session, const Statement& st, const RunOptions& options, std::FILE* out,
                   std::FILE* err);

// Runs every statement of `script` up to END; answers go to `out`, failures to `err` as
// "line N: VERB OBJECT(NAME): MQRC code (text)" (or the command's fault). Returns the number of
// failed statements.
int run_script(mqi::Session& session, std::string_view script, const RunOptions& options,
               std::FILE* out, std::FILE* err);

}  // namespace vxlink::mqadmin
