// mqadmin: creates, starts, stops and deletes queue managers, runs the command language on one,
// and puts, gets or browses messages. Exit status: 0 success, 1 a queue-manager call or a command
// failed (the reason code and its text are printed), 2 a usage error.
#include "decode.hpp"
#include "run.hpp"

#include "core/names.hpp"
#include "core/reasons.hpp"
#include "core/registry.hpp"

#include <mqi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vxlink;

struct Usage {
  const char* name;
  const char* synopsis;
  const char* text;
};

constexpr Usage kUsages[] = {
    {"create", "create QMNAME", "Makes a new queue manager, running, with SYSTEM.DEFAULT.MODEL.QUEUE."},
    {"delete", "delete QMNAME", "Stops a queue manager and deletes it with all its messages."},
    {"start", "start QMNAME", "Starts a stopped queue manager."},
    {"stop", "stop QMNAME",
     "Stops a queue manager: live connections get reason 2009 and their units of work are backed out;\n"
     "new connections get 2059 until it is started."},
    {"status", "status QMNAME", "Prints QMGR(name) STATUS(RUNNING|STOPPED) CONNS(n) STORE(location)."},
    {"run", "run QMNAME [FILE]",
     "Runs commands from FILE or standard input:\n"
     "  DEFINE QLOCAL(NAME) [MAXDEPTH(n)] [MAXMSGL(n)] [DEFPSIST(YES|NO)] [DEFPRTY(n)] [DESCR('t')] [REPLICATED(YES|NO)] [REPLACE]\n"
     "  DEFINE QMODEL(NAME) ...   ALTER QLOCAL(NAME) attributes...\n"
     "  DELETE QLOCAL(NAME) [PURGE]   CLEAR QLOCAL(NAME)\n"
     "  DISPLAY QLOCAL(pattern*) [CURDEPTH|MAXDEPTH|MAXMSGL|DEFPSIST|DEFPRTY|DESCR|REPLICATED|ALL]\n"
     "  DISPLAY QSTATUS(NAME) [CURDEPTH] [IPPROCS] [OPPROCS] [UNCOM]\n"
     "DEF, DIS, DEL abbreviate; unquoted names are upper-cased; a line ending in '-' or '+' continues."},
    {"put", "put [--persistent] [--priority N] QMNAME QUEUE [TEXT...]",
     "Puts each TEXT as one message, or each line of standard input when no TEXT is given."},
    {"get", "get [--wait SECONDS] [--count N] [--hex|--decode [--json]] QMNAME QUEUE",
     "Gets and prints each message body on its own line until the queue is empty (or N were read).\n"
     "--wait waits up to SECONDS for each message; --hex prints a header listing and a hex dump."},
    {"browse", "browse [--wait SECONDS] [--count N] [--hex|--decode [--json]] QMNAME QUEUE",
     "Prints the messages like get, without removing them."},
    {"decode", "decode [--json] [FILE]",
     "Prints the alert or statistics record held in FILE (or standard input), a message of the alert\n"
     "queue with its header, as one readable line or, with --json, one JSON object.\n"
     "get --decode and browse --decode print the records of a queue the same way."},
};

const Usage* find_usage(std::string_view name) {
  for (const Usage& u : kUsages)
    if (name == u.name) return &u;
  return nullptr;
}

int usage(std::FILE* to, int status) {
  std::fprintf(to, "usage: mqadmin [--store DIR] COMMAND ARGS...   (mqadmin COMMAND --help for more)\n");
  for (const Usage& u : kUsages) std::fprintf(to, "  mqadmin %s\n", u.synopsis);
  std::fprintf(to, "The store is MQI_STORE_DIR or --store; MQI_SERVER selects a broker instead.\n");
  return status;
}

int fail(std::string_view what, MQLONG reason) {
  std::string_view text = mqi::reason_text(reason);
  std::fprintf(stderr, "mqadmin: %.*s: MQRC %d (%.*s)\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason), static_cast<int>(text.size()), text.data());
  return 1;
}

struct Options {
  bool persistent = false;
  MQLONG priority = MQPRI_PRIORITY_AS_Q_DEF;
  MQLONG wait_ms = 0;
  long count = -1;
  bool hex = false;
  bool decode = false;
  bool json = false;
  std::vector<std::string> args;
};

bool parse_long(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno || !*s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Connection and queue for put/get/browse, closed on every path.
struct Opened {
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  ~Opened() {
    MQLONG cc, rc;
    if (hobj != MQHO_UNUSABLE_HOBJ) MQCLOSE(hconn, &hobj, MQCO_NONE, &cc, &rc);
    if (hconn != MQHC_UNUSABLE_HCONN) MQDISC(&hconn, &cc, &rc);
  }
  MQLONG open(const std::string& qmgr, const std::string& queue, MQLONG options) {
    MQLONG cc, rc;
    MQCONN(qmgr.c_str(), &hconn, &cc, &rc);
    if (cc == MQCC_FAILED) return rc;
    MQOD od = {MQOD_DEFAULT};
    std::memcpy(od.ObjectName, queue.data(), std::min(queue.size(), sizeof od.ObjectName));
    MQOPEN(hconn, &od, options, &hobj, &cc, &rc);
    if (cc == MQCC_FAILED) hobj = MQHO_UNUSABLE_HOBJ;
    return cc == MQCC_FAILED ? rc : MQRC_NONE;
  }
};

int put(const Options& o) {
  Opened q;
  if (MQLONG rc = q.open(o.args[0], o.args[1], MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING)) return fail("open " + o.args[1], rc);
  std::vector<std::string> texts(o.args.begin() + 2, o.args.end());
  if (texts.empty())
    for (std::string line; std::getline(std::cin, line);) texts.push_back(line);
  for (const std::string& text : texts) {
    MQMD md = {MQMD_DEFAULT};
    MQPMO pmo = {MQPMO_DEFAULT};
    std::memcpy(md.Format, MQFMT_STRING, sizeof md.Format);
    md.Persistence = o.persistent ? MQPER_PERSISTENT : MQPER_PERSISTENCE_AS_Q_DEF;
    md.Priority = o.priority;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
    MQLONG cc, rc;
    MQPUT(q.hconn, q.hobj, &md, &pmo, static_cast<MQLONG>(text.size()), text.data(), &cc, &rc);
    if (cc == MQCC_FAILED) return fail("put to " + o.args[1], rc);
  }
  return 0;
}

std::string field(const char* p, std::size_t n) {
  std::string s(p, strnlen(p, n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void print_hex(const MQMD& md, const std::vector<char>& body) {
  std::printf("MSGID(");
  for (MQBYTE b : md.MsgId) std::printf("%02X", b);
  std::printf(") PRIORITY(%d) PERSISTENCE(%d) MSGTYPE(%d) FORMAT(%s) BACKOUTCOUNT(%d) LENGTH(%zu)\n",
              md.Priority, md.Persistence, md.MsgType, field(md.Format, 8).c_str(), md.BackoutCount,
              body.size());
  std::printf("REPLYTOQ(%s) REPLYTOQMGR(%s) PUTDATE(%s) PUTTIME(%s)\n",
              field(md.ReplyToQ, 48).c_str(), field(md.ReplyToQMgr, 48).c_str(),
              field(md.PutDate, 8).c_str(), field(md.PutTime, 8).c_str());
  for (std::size_t off = 0; off < body.size(); off += 16) {
    std::printf("%08zx ", off);
    for (std::size_t i = off; i < off + 16; ++i)
      i < body.size() ? std::printf(" %02x", static_cast<unsigned char>(body[i])) : std::printf("   ");
    std::printf("  |");
    for (std::size_t i = off; i < body.size() && i < off + 16; ++i) {
      unsigned char c = static_cast<unsigned char>(body[i]);
      std::putchar(c >= 32 && c < 127 ? c : '.');
    }
    std::printf("|\n");
  }
}

// One monitor record as a line (or JSON); a message that is none is reported on standard error.
bool print_record(std::span<const char> message, bool json) {
  std::string error;
  const auto text = mqadmin::describe_monitor_record(message, json, error);
  if (!text) {
    std::fprintf(stderr, "mqadmin: %s\n", error.c_str());
    return false;
  }
  std::printf("%s\n", text->c_str());
  return true;
}

int decode(const Options& o) {
  std::string message;
  if (!o.args.empty()) {
    std::ifstream in(o.args[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mqadmin: cannot read %s\n", o.args[0].c_str());
      return 2;
    }
    message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    message.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  return print_record(message, o.json) ? 0 : 1;
}

int get(const Options& o, bool browse) {
  Opened q;
  MQLONG options = (browse ? MQOO_BROWSE : MQOO_INPUT_SHARED) | MQOO_FAIL_IF_QUIESCING;
  if (MQLONG rc = q.open(o.args[0], o.args[1], options)) return fail("open " + o.args[1], rc);
  std::vector<char> buffer(64 * 1024);
  for (long n = 0; o.count < 0 || n < o.count;) {
    MQMD md = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = (browse ? (n == 0 ? MQGMO_BROWSE_FIRST : MQGMO_BROWSE_NEXT) : MQGMO_NO_SYNCPOINT) |
                  (o.wait_ms > 0 ? MQGMO_WAIT : 0) | MQGMO_FAIL_IF_QUIESCING;
    gmo.WaitInterval = o.wait_ms;
    MQLONG length = 0, cc, rc;
    MQGET(q.hconn, q.hobj, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
    if (rc == MQRC_TRUNCATED_MSG_FAILED) {
      buffer.resize(static_cast<std::size_t>(length));
      continue;  // the message stayed: read it again with room for it
    }
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (cc == MQCC_FAILED) return fail((browse ? "browse " : "get from ") + o.args[1], rc);
    std::vector<char> body(buffer.begin(), buffer.begin() + length);
    if (o.decode) print_record(body, o.json);
    else if (o.hex) print_hex(md, body);
    else std::printf("%.*s\n", static_cast<int>(body.size()), body.data());
    ++n;
  }
  return 0;
}

int lifecycle(const std::string& command, const std::string& qmgr) {
  if (!mqi::valid_qmgr_name(qmgr)) return fail(command + " " + qmgr, MQRC_Q_MGR_NAME_ERROR);
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend) return fail(command, MQRC_Q_MGR_NOT_AVAILABLE);
  MQLONG rc = MQRC_NONE;
  if (command == "create") rc = backend->create_qmgr(qmgr);
  else if (command == "delete") rc = backend->remove_qmgr(qmgr);
  else if (command == "start") rc = backend->start_qmgr(qmgr);
  else if (command == "stop") rc = backend->stop_qmgr(qmgr);
  else {
    mqi::QmgrState state;
    rc = backend->qmgr_state(qmgr, state);
    if (rc == MQRC_NONE)
      std::printf("QMGR(%s) STATUS(%s) CONNS(%d) STORE(%s)\n", qmgr.c_str(),
                  state.running ? "RUNNING" : "STOPPED", static_cast<int>(state.connections),
                  state.location.c_str());
  }
  if (rc != MQRC_NONE) return fail(command + " " + qmgr, rc);
  if (command != "status") std::printf("queue manager %s: %s done\n", qmgr.c_str(), command.c_str());
  return 0;
}

int run(const Options& o) {
  std::string script;
  if (o.args.size() == 2) {
    std::ifstream in(o.args[1]);
    if (!in) {
      std::fprintf(stderr, "mqadmin: cannot read %s\n", o.args[1].c_str());
      return 2;
    }
    script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  if (!mqi::valid_qmgr_name(o.args[0])) return fail("connect " + o.args[0], MQRC_Q_MGR_NAME_ERROR);
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend) return fail("run", MQRC_Q_MGR_NOT_AVAILABLE);
  std::unique_ptr<mqi::Session> session;
  if (MQLONG rc = backend->connect(o.args[0], session)) return fail("connect " + o.args[0], rc);
  int failures = mqadmin::run_script(*session, script, stdout, stderr);
  session->disconnect();
  std::fflush(stdout);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // --store may come before or after the command.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == "--store") {
      if (i + 1 >= words.size()) return usage(stderr, 2);
      setenv("MQI_STORE_DIR", words[i + 1].c_str(), 1);
      words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
      --i;
    }
  if (words.empty()) return usage(stderr, 2);
  if (words[0] == "--help" || words[0] == "help") return usage(stdout, 0);
  const Usage* u = find_usage(words[0]);
  if (!u) {
    std::fprintf(stderr, "mqadmin: unknown command %s\n", words[0].c_str());
    return usage(stderr, 2);
  }
  std::string command = words[0];
  Options o;
  bool messages = command == "put" || command == "get" || command == "browse";
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    long v = 0;
    auto value = [&](long lo, long hi) { return i + 1 < words.size() && parse_long(words[++i].c_str(), lo, hi, v); };
    if (w == "--help") {
      std::printf("usage: mqadmin %s\n%s\n", u->synopsis, u->text);
      return 0;
    } else if (messages && w == "--persistent" && command == "put") {
      o.persistent = true;
    } else if (messages && w == "--priority" && command == "put") {
      if (!value(0, 9)) return usage(stderr, 2);
      o.priority = static_cast<MQLONG>(v);
    } else if (messages && w == "--wait" && command != "put") {
      if (!value(0, 2000000)) return usage(stderr, 2);
      o.wait_ms = static_cast<MQLONG>(v * 1000);
    } else if (messages && w == "--count" && command != "put") {
      if (!value(0, 1L << 30)) return usage(stderr, 2);
      o.count = v;
    } else if (messages && w == "--hex" && command != "put") {
      o.hex = true;
    } else if (messages && w == "--decode" && command != "put") {
      o.decode = true;
    } else if ((command == "decode" || (messages && command != "put")) && w == "--json") {
      o.json = true;
    } else if (w.size() > 1 && w[0] == '-' && w[1] == '-') {
      std::fprintf(stderr, "mqadmin: unknown option %s\nusage: mqadmin %s\n", w.c_str(), u->synopsis);
      return 2;
    } else {
      o.args.push_back(w);
    }
  }
  if (command == "decode") {
    if (o.args.size() > 1) {
      std::fprintf(stderr, "usage: mqadmin %s\n", u->synopsis);
      return 2;
    }
    return decode(o);
  }
  std::size_t need = messages ? 2 : 1;
  bool extra_ok = command == "put" || (command == "run" && o.args.size() == 2);
  if (o.args.size() < need || (o.args.size() > need && !extra_ok)) {
    std::fprintf(stderr, "usage: mqadmin %s\n", u->synopsis);
    return 2;
  }
  if (command == "put") return put(o);
  if (command == "get") return get(o, false);
  if (command == "browse") return get(o, true);
  if (command == "run") return run(o);
  return lifecycle(command, o.args[0]);
}
