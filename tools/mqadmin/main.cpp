// mqadmin: creates, starts, stops, lists and deletes queue managers, runs the command language on
// one, and puts, gets, browses, moves, copies, dumps and loads messages. Exit statuses: see
// kExitStatusTable.
#include "tools/mqadmin/commands.hpp"
#include "tools/mqadmin/decode.hpp"
#include "tools/mqadmin/files.hpp"
#include "tools/mqadmin/run.hpp"
#include "tools/mqadmin/shell.hpp"

#include "mqi/core/names.hpp"
#include "mqi/core/registry.hpp"

#include <mqi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <string>
#include <vector>

#ifndef VXLINK_VERSION
#error "VXLINK_VERSION comes from the build"
#endif

namespace {

using namespace vxlink;
using mqadmin::Options;

// One row per command. main finds the row first and takes the help text, the accepted options and
// the argument bounds from it, so a command without a row is refused as unknown even if the
// dispatch names it.
struct Usage {
  const char* name;
  const char* synopsis;
  const char* text;
  const char* options;  // the options it takes, blank-separated
  // Both bounds are inclusive and count the words after the command that are not options or their
  // values, QMNAME included: run takes 1 (QMNAME) or 2 (with FILE).
  std::size_t min_args, max_args;
  // Set for `run`: `text` is followed by the command language's grammar, then by this.
  const char* after_grammar = nullptr;
};

// Stands for an open upper bound. With QMNAME and QUEUE counted, put still has room for 998 TEXT
// words.
constexpr std::size_t kAny = 1000;

}  // namespace

// The anonymous namespace is closed around this definition because the table belongs to
// vxlink::mqadmin.
const char* const mqadmin::kExitStatusTable =
    "  0  success\n"
    "  1  a queue-manager call, a command or the input failed; standard error says why\n"
    "  2  a usage error\n"
    "  3  no message to act on: get or browse found none (also when a wait ended), or none has the id asked for\n"
    "  4  the queue manager is stopped (status prints it; every other command fails with it)\n"
    "  5  no such queue manager in the store\n";

namespace {

// Rows appear in the general help in this order. A new option needs both its word in the row and a
// branch in main: a word listed here without a branch is accepted and has no effect.
constexpr Usage kUsages[] = {
    {"create", "create QMNAME", "Makes a new queue manager, running, with SYSTEM.DEFAULT.MODEL.QUEUE.", "", 1, 1},
    {"delete", "delete [--force] QMNAME",
     "Stops a queue manager and deletes it. Refused while processes are connected or messages remain,\n"
     "unless --force.", "--force", 1, 1},
    {"start", "start QMNAME", "Starts a stopped queue manager; one already running is left as it is.", "", 1, 1},
    {"stop", "stop QMNAME",
     "Stops a queue manager: live connections get reason 2009 and their units of work are backed out;\n"
     "new connections get 2059 until it is started. One already stopped is left as it is.", "", 1, 1},
    {"status", "status [--json] QMNAME",
     "Prints QMGR(name) STATUS(RUNNING|STOPPED) CONNS(n) STORE(location), or one JSON object.", "--json", 1, 1},
    {"list", "list [--json]", "Lists the queue managers of the store with their status, as status prints it.",
     "--json", 0, 0},
    {"run", "run [--json] QMNAME [FILE]",
     "Runs commands from FILE or standard input, each as soon as it was read; at a terminal with a\n"
     "prompt, until END or Ctrl-D:\n",
     "--json", 1, 2,
     "A message backed out BOTHRESH times moves to BOQNAME, or to the queue manager's DEADQ.\n"
     "DEF, DIS, DEL abbreviate; unquoted names are upper-cased; a line ending in '-' or '+' continues.\n"
     "An unknown keyword or attribute fails its command. --json prints answers and failures as JSON."},
    {"queues", "queues [--json] QMNAME",
     "Lists the local queues with their depth, MAXDEPTH, how full they are, the handles open for input\n"
     "and output, uncommitted messages and the age of the oldest message, one line each.",
     "--json", 1, 1},
    {"export", "export QMNAME [FILE]",
     "Writes the definitions of the queue manager (its queues and DEADQ) as commands that\n"
     "mqadmin run replays into another, to FILE or standard output.", "", 1, 2},
    {"put",
     "put [--persistent] [--priority N] [--correlid HEX] [--file F] [--header HEADER-OPTIONS] QMNAME QUEUE "
     "[TEXT...]",
     "Puts each TEXT as one message, or the file F (\"-\": standard input) as one message, or each\n"
     "line of standard input as it arrives. --correlid gives each the 48-digit CorrelId. --header puts\n"
     "the 86-byte application header in front of each, from --interface I (needed), --interface-version\n"
     "V (01.00), --format F (XML), --format-version V (01.00), --header-version V (02.00) and --key K\n"
     "(00000).",
     "--persistent --priority --correlid --file --header --interface --interface-version --format "
     "--format-version --header-version --key",
     2, kAny},
    {"get",
     "get [--wait SECONDS] [--count N] [--msgid HEX] [--correlid HEX] [--hex|--raw|--decode [--json]] QMNAME "
     "QUEUE",
     "Gets and prints each message until the queue is empty (or N were read): where the queue manager\n"
     "moved it from (DEADLETTER) and its application header when it has them, then the whole body on\n"
     "one line, bytes that are not printable escaped (\\n,\n"
     "\\xNN); --hex a header listing and a hex dump; --raw the body of one message as it is. --decode\n"
     "takes only the records it can decode and leaves any other message on the queue (exit 1).\n"
     "--msgid and --correlid take only the messages with that 48-digit MsgId or CorrelId.\n"
     "--wait waits up to SECONDS for each message. Exit 3 when there was no message.",
     "--wait --count --msgid --correlid --hex --raw --decode --json", 2, 2},
    {"browse",
     "browse [--wait SECONDS] [--count N] [--msgid HEX] [--correlid HEX] [--hex|--raw|--decode [--json]] "
     "QMNAME QUEUE",
     "Prints the messages like get, without removing them.",
     "--wait --count --msgid --correlid --hex --raw --decode --json", 2, 2},
    {"move", "move [--count N] [--msgid HEX] [--correlid HEX] [--keep-header] QMNAME FROM TO",
     "Moves the messages (all, the first N, or those with the 48-digit MsgId or CorrelId) from FROM to\n"
     "TO with their descriptors, one unit of work each: a message is on one queue or the other. A\n"
     "message the queue manager moved after backouts arrives as it was put, its DEADLETTER header\n"
     "taken off, unless --keep-header.",
     "--count --msgid --correlid --keep-header", 3, 3},
    {"copy", "copy [--count N] [--msgid HEX] [--correlid HEX] [--keep-header] QMNAME FROM TO",
     "Copies the messages like move, leaving them on FROM.", "--count --msgid --correlid --keep-header", 3, 3},
    {"dump", "dump [--msgid HEX] [--correlid HEX] QMNAME QUEUE FILE",
     "Writes the messages of QUEUE (or those with the MsgId or CorrelId), descriptors and bodies exactly,\n"
     "to FILE (format: mqadmin.md), without removing them.", "--msgid --correlid", 3, 3},
    {"load", "load QMNAME QUEUE FILE",
     "Puts the messages of a dump back on QUEUE with their descriptors, all in one unit of work. A file\n"
     "that is damaged or not a dump is refused before anything is put.", "", 3, 3},
    {"decode", "decode [--json] [FILE]",
     "Prints the alert or statistics record held in FILE (or standard input), a message of the alert\n"
     "queue with its header, as one readable line or, with --json, one JSON object.\n"
     "get --decode and browse --decode print the records of a queue the same way.",
     "--json", 0, 1},
};

// Names match exactly, without abbreviations. The pointer leads into the constant table and stays
// valid for the whole run.
const Usage* find_usage(std::string_view name) {
  for (const Usage& u : kUsages)
    if (name == u.name) return &u;
  return nullptr;
}

// Prints the command list and hands `status` back, so that main can return the call directly. The
// exit status table is added on standard output only, where help was asked for; after an error the
// shorter text goes to standard error.
int usage(std::FILE* to, int status) {
  std::fprintf(to, "usage: mqadmin [--store DIR] COMMAND ARGS...   (mqadmin COMMAND --help for more)\n");
  for (const Usage& u : kUsages) std::fprintf(to, "  mqadmin %s\n", u.synopsis);
  std::fprintf(to, "  mqadmin --version\n");
  std::fprintf(to, "The store is MQI_STORE_DIR or --store; MQI_SERVER selects a broker instead.\n");
  if (to == stdout) std::fprintf(to, "Exit status, the same for every command:\n%s", mqadmin::kExitStatusTable);
  return status;
}

// Reports a misuse of one command, with the reason in front when there is one. The result is 2,
// the usage error of kExitStatusTable, and main returns it as it is.
int usage_of(const Usage& u, std::string_view why = {}) {
  if (!why.empty()) std::fprintf(stderr, "mqadmin: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fprintf(stderr, "usage: mqadmin %s\n", u.synopsis);
  return 2;
}

// Compares whole words of the row, so "--format" does not match "--format-version" and a prefix
// such as "--head" is refused.
bool takes(const Usage& u, std::string_view option) {
  std::string_view list = u.options;
  while (!list.empty()) {
    // At the last word find gives npos; substr then takes the rest, and the removal below empties
    // the list and ends the loop.
    std::size_t sp = list.find(' ');
    if (list.substr(0, sp) == option) return true;
    list.remove_prefix(sp == std::string_view::npos ? list.size() : sp + 1);
  }
  return false;
}

bool parse_long(const std::string& s, long lo, long hi, long& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  // Refuses an empty text, trailing characters ("12x") and values outside lo..hi, both ends
  // allowed. `out` is left untouched on refusal.
  if (errno || s.empty() || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Reads a file the user named (standard input for "-") of at most `limit` bytes, or says why not
// and returns false.
bool read_input(const std::string& path, std::size_t limit, std::string& out) {
  // Each outcome but ok prints its own message here, so callers need only return a status.
  switch (mqadmin::read_bounded(path, limit, out)) {
    case mqadmin::ReadResult::ok: return true;
    case mqadmin::ReadResult::too_long:
      std::fprintf(stderr, "mqadmin: %s: longer than %zu bytes\n", path == "-" ? "standard input" : path.c_str(), limit);
      return false;
    case mqadmin::ReadResult::failed: break;
  }
  std::fprintf(stderr, "mqadmin: cannot read %s\n", path.c_str());
  return false;
}

// Works on one record without connecting to a queue manager. Without FILE it reads standard input,
// and the largest message length serves as the limit because the input is one message.
int decode(const Options& o) {
  std::string message;
  if (!read_input(o.args.empty() ? "-" : o.args[0], mqadmin::kMaxMessageLength, message)) return 2;
  std::string error;
  const auto text = mqadmin::describe_monitor_record(message, o.json, error);
  if (!text) return mqadmin::fail(error);
  std::printf("%s\n", text->c_str());
  return 0;
}

int run(const Options& o) {
  std::ifstream file;
  // Without FILE, or with "-", the file stays closed, and is_open below then selects standard
  // input.
  if (o.args.size() == 2 && o.args[1] != "-") {
    // Opened before the session, so a script that cannot be read ends the command without a
    // connection.
    file.open(o.args[1], std::ios::binary);
    if (!file) return mqadmin::fail("cannot read " + o.args[1] + ": " + std::strerror(errno));
  }
  std::unique_ptr<mqi::Session> session;
  if (int e = mqadmin::open_session(o.args[0], "connect", session)) return e;
  // A prompt is wanted only when the commands are typed; a file or a pipe is read silently.
  const bool interactive = !file.is_open() && isatty(STDIN_FILENO);
  std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;
  int failures = mqadmin::run_stream(*session, in, interactive, {o.args[0], o.json});
  // Disconnects whether or not commands failed; the failures decide only the exit status below.
  session->disconnect();
  std::fflush(stdout);
  return failures ? mqadmin::kExitFailed : mqadmin::kExitOk;
}

}  // namespace

// Works in a fixed order: take out --store, find the command's row, sort the remaining words into
// options and arguments, check combinations and the argument count, then dispatch. Everything up
// to the dispatch runs without connecting, so a usage error leaves every queue manager untouched.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // --store may come before or after the command.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "--store") {
      if (i + 1 >= words.size()) return usage(stderr, 2);
      // The directory travels through the environment, so it must be set before any command looks
      // for the store. The 1 replaces an inherited value, and of several --store options the last
      // one wins.
      setenv("MQI_STORE_DIR", words[i + 1].c_str(), 1);
      words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
      // Steps back because the erase moved the next word to this index. For i = 0 the unsigned
      // value wraps and the loop's increment brings it back to 0, so "--store d list" goes on at
      // "list".
      --i;
    }
  if (words.empty()) return usage(stderr, 2);
  if (words[0] == "--help" || words[0] == "help") return usage(stdout, 0);
  if (words[0] == "--version" || words[0] == "version") {
    std::printf("mqadmin (vxlink) %s\n", VXLINK_VERSION);
    return 0;
  }
  const Usage* u = find_usage(words[0]);
  if (!u) {
    std::fprintf(stderr, "mqadmin: unknown command %s\n", words[0].c_str());
    return usage(stderr, 2);
  }
  const std::string command = words[0];
  Options o;
  // Creates the header fields with their defaults on first use, so the header options may come in
  // any order, before or after --header itself.
  auto header = [&]() -> mqadmin::HeaderFields& {
    if (!o.header) o.header.emplace();
    return *o.header;
  };
  // Kept apart from o.header, which --interface or --key alone would also fill; the check after
  // the loop needs to tell the two cases apart.
  bool header_asked = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--help") {
      // Help is answered when the loop reaches it: an unknown option further left is reported
      // first, and the argument count does not matter. For run the grammar goes between the two
      // texts of its row.
      const std::string text = u->after_grammar ? u->text + mqadmin::command_grammar() + u->after_grammar : u->text;
      std::printf("usage: mqadmin %s\n%s\nExit status:\n%s", u->synopsis, text.c_str(), mqadmin::kExitStatusTable);
      return 0;
    }
    // A single dash does not make an option: "-" stays an argument, which is how FILE can mean
    // standard input, and so does a text like "-5".
    if (!(w.size() > 1 && w[0] == '-' && w[1] == '-')) {
      o.args.push_back(w);
      continue;
    }
    // Checked against the row before the chain below, which therefore never asks which command it
    // is parsing for.
    if (!takes(*u, w)) {
      std::fprintf(stderr, "mqadmin: unknown option %s\n", w.c_str());
      return usage_of(*u);
    }
    long v = 0;
    // Takes the following word as the value whatever it starts with, and moves i past it so that
    // the loop does not see it again. False when no word follows.
    auto text = [&](std::string& into) {
      if (i + 1 >= words.size()) return false;
      into = words[++i];
      return true;
    };
    // Leaves the number in v only when it is in range, so the casts in the chain cannot lose
    // digits.
    auto number = [&](long lo, long hi) { return i + 1 < words.size() && parse_long(words[++i], lo, hi, v); };
    std::string value;
    bool ok = true;
    // In the branches with a value, the assignment after && runs only once the value was accepted.
    // --wait turns seconds into milliseconds, and its bound keeps the product within 32 signed
    // bits: 2000000 * 1000 = 2000000000, below 2147483647.
    if (w == "--persistent") o.persistent = true;
    else if (w == "--priority") ok = number(0, 9) && ((o.priority = static_cast<MQLONG>(v)), true);
    else if (w == "--wait") ok = number(0, 2000000) && ((o.wait_ms = static_cast<MQLONG>(v * 1000)), true);
    else if (w == "--count") ok = number(0, 1L << 30) && ((o.count = v), true);
    else if (w == "--hex") o.hex = true;
    else if (w == "--raw") o.raw = true;
    else if (w == "--decode") o.decode = true;
    else if (w == "--json") o.json = true;
    else if (w == "--force") o.force = true;
    else if (w == "--keep-header") o.keep_header = true;
    else if (w == "--header") header_asked = true, header();
    else if (w == "--file") ok = text(value) && ((o.file = value), true);
    else if (w == "--msgid") ok = text(value) && ((o.msgid = value), true);
    else if (w == "--correlid") ok = text(value) && ((o.correlid = value), true);
    else if (w == "--interface") ok = text(header().interface);
    else if (w == "--interface-version") ok = text(header().interface_version);
    else if (w == "--format") ok = text(header().format);
    else if (w == "--format-version") ok = text(header().format_version);
    else if (w == "--header-version") ok = text(header().version);
    else if (w == "--key") ok = text(header().key);
    // Covers a missing value as well as a bad one: "--priority 10" ends here because the range is
    // 0 to 9.
    if (!ok) return usage_of(*u, "option " + w + " needs a valid value");
  }
  if (o.header && !header_asked) return usage_of(*u, "the header options need --header");
  // The interface is the one field without a default, so an empty one means it was not given, or
  // given as "".
  if (o.header && o.header->interface.empty()) return usage_of(*u, "--header needs --interface");
  // The flags add up as 0 or 1 each, so any two of them make at least 2.
  if (o.hex + o.raw + o.decode > 1) return usage_of(*u, "--hex, --raw and --decode exclude each other");
  // Bodies written as they are have nothing between them to tell where one ends.
  if (o.raw && o.count > 1) return usage_of(*u, "--raw writes the body of one message; use --hex, or dump, for more");
  // get and browse stop after o.count messages; without this, --raw alone would go on to the next
  // message.
  if (o.raw) o.count = 1;
  // Among these formats only the decoded record has a JSON form. The other commands that list
  // --json use it without --decode.
  if (o.json && (command == "get" || command == "browse") && !o.decode) return usage_of(*u, "--json goes with --decode");
  // Only put takes --file. Its first two arguments are QMNAME and QUEUE, so a third one is a TEXT.
  if (o.file && o.args.size() > 2) return usage_of(*u, "--file and TEXT exclude each other");
  // Comes after the combination checks, so that their more exact messages are shown first. The
  // handlers below index o.args relying on this count.
  if (o.args.size() < u->min_args || o.args.size() > u->max_args) return usage_of(*u);

  if (command == "decode") return decode(o);
  if (command == "run") return run(o);
  if (command == "export") return mqadmin::export_definitions(o);
  if (command == "queues") return mqadmin::list_queues(o);
  if (command == "put") return mqadmin::put(o);
  if (command == "get") return mqadmin::get(o, false);
  // Browsing shares the code of get; the flag makes it leave the messages on the queue.
  if (command == "browse") return mqadmin::get(o, true);
  if (command == "move" || command == "copy") return mqadmin::transfer(o, command == "move");
  if (command == "dump") return mqadmin::dump(o);
  if (command == "load") return mqadmin::load(o);
  // What remains are create, delete, start, stop, status and list. The name was found in the
  // table, so manage receives no unknown command; for list, o.args is empty.
  return mqadmin::manage(command, o);
}
