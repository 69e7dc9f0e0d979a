// The subcommands of mqadmin apart from the command language: the options they take, and one
// function per group. Each returns one of the exit statuses below, which mean the same for every
// command.
#pragma once

#include "tools/mqadmin/header.hpp"

#include <mqi.h>

#include "mqi/core/backend.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqadmin {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,     // a call, a command or the input failed; a line on standard error says why
  kExitUsage = 2,
  kExitNoMessage = 3,  // no message to act on: an empty get or browse, a wait that ended, no match
  kExitStopped = 4,    // the queue manager exists and is stopped
  kExitMissing = 5,    // no such queue manager in the store
};

// The table of exit statuses as --help and the man page print it.
extern const char* const kExitStatusTable;

struct Options {
  bool persistent = false;
  MQLONG priority = MQPRI_PRIORITY_AS_Q_DEF;
  MQLONG wait_ms = 0;
  long count = -1;              // -1: all
  bool hex = false;
  bool decode = false;
  bool raw = false;
  bool json = false;
  bool force = false;
  bool keep_header = false;  // move/copy: a moved message keeps its dead-letter header
  std::optional<std::string> file;               // put --file
  std::optional<HeaderFields> header;            // put --header
  std::optional<std::string> msgid, correlid;    // a selection by id, as hexadecimal
  std::vector<std::string> args;
};

// "mqadmin: WHAT: MQRC n (text)" on standard error; returns 1.
int fail(std::string_view what, MQLONG reason);
// "mqadmin: TEXT" on standard error; returns 1.
int fail(std::string_view text);
// Exit 1 with the reason when `name` is no valid queue name (too long, or a character that a
// name cannot hold): nothing acts on a cut name.
bool check_queue_name(const std::string& name);
// fail(), followed for the embedded backend by what its store shows: missing, stopped or
// permission denied, with the path and what to do. Returns kExitMissing, kExitStopped or
// kExitFailed.
int fail_connecting(const std::string& what, const std::string& qmgr, MQLONG reason);

// Connects a session of the configured backend to `qmgr` for `what`: 0, or the exit status after
// the failure was reported.
int open_session(const std::string& qmgr, const std::string& what, std::unique_ptr<mqi::Session>& out);

// Queue managers: create, delete, start, stop, status, list.
int manage(const std::string& command, const Options& o);
// The queues of a queue manager: their definitions as commands that `run` replays, and a table of
// their depths and handles.
int export_definitions(const Options& o);
int list_queues(const Options& o);
// Messages: put, get, browse, move, copy, dump, load.
int put(const Options& o);
int get(const Options& o, bool browse);
int transfer(const Options& o, bool move);
int dump(const Options& o);
int load(const Options& o);

}  // namespace vxlink::mqadmin
