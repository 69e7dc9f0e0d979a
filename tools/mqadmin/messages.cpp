// The message commands, through the public calls of the client. Moves, copies and loads put
// under KeptContext, so that a message arrives with the descriptor it had.
#include "tools/mqadmin/commands.hpp"
#include "tools/mqadmin/decode.hpp"
#include "tools/mqadmin/dump.hpp"
#include "tools/mqadmin/files.hpp"
#include "tools/mqadmin/moved.hpp"
#include "tools/mqadmin/progress.hpp"
#include "tools/mqadmin/text.hpp"

#include "mqi/core/client_made.hpp"
#include "mqi/core/dead_letter.hpp"
#include "courier.h"
#include "mqi/core/names.hpp"
#include "mqi/core/reasons.hpp"
#include "mqi/core/registry.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace vxlink::mqadmin {
namespace {

// One connection and the queues it opened, closed on every path.
class Connection {
 public:
  ~Connection() {
    MQLONG cc, rc;
    for (MQHOBJ& o : objects_) MQCLOSE(h_, &o, MQCO_NONE, &cc, &rc);
    if (h_ != MQHC_UNUSABLE_HCONN) MQDISC(&h_, &cc, &rc);
  }
  // 0, or the exit status after the failure was reported as one of `what`.
  int connect(const std::string& qmgr, const std::string& what) {
    MQLONG cc, rc;
    MQCONN(qmgr.c_str(), &h_, &cc, &rc);
    if (cc != MQCC_FAILED) return 0;
    h_ = MQHC_UNUSABLE_HCONN;
    return fail_connecting(what, qmgr, rc);
  }
  int open(const std::string& queue, MQLONG options, MQHOBJ& out) {
    if (!check_queue_name(queue)) return 1;
    MQOD od = {MQOD_DEFAULT};
    std::memcpy(od.ObjectName, queue.data(), queue.size());  // checked: it fits
    MQLONG cc, rc;
    MQOPEN(h_, &od, options | MQOO_FAIL_IF_QUIESCING, &out, &cc, &rc);
    if (cc == MQCC_FAILED) return fail("open " + queue, rc);
    objects_.push_back(out);
    return 0;
  }
  MQHCONN handle() const { return h_; }
  MQLONG commit() {
    MQLONG cc, rc;
    MQCMIT(h_, &cc, &rc);
    return cc == MQCC_FAILED ? rc : MQRC_NONE;
  }
  void backout() {
    MQLONG cc, rc;
    MQBACK(h_, &cc, &rc);
  }

 private:
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
  std::vector<MQHOBJ> objects_;
};

// Reads one message whole: a body longer than the buffer is read again with room for it.
MQLONG read_message(MQHCONN h, MQHOBJ q, MQLONG options, MQLONG wait_ms, MQMD& md, std::string& body) {
  const MQMD asked = md;
  if (body.size() < 64 * 1024) body.resize(64 * 1024);
  for (;;) {
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = options | (wait_ms > 0 ? MQGMO_WAIT : 0) | MQGMO_FAIL_IF_QUIESCING;
    gmo.WaitInterval = wait_ms;
    MQLONG length = 0, cc, rc;
    md = asked;
    MQGET(h, q, &md, &gmo, static_cast<MQLONG>(body.size()), body.data(), &length, &cc, &rc);
    if (rc == MQRC_TRUNCATED_MSG_FAILED && static_cast<std::size_t>(length) > body.size()) {
      body.resize(static_cast<std::size_t>(length));
      continue;  // the message stayed, and a browse cursor with it: the same call reads it again
    }
    if (cc == MQCC_FAILED) return rc;
    body.resize(static_cast<std::size_t>(length));
    return MQRC_NONE;
  }
}

void print_hex(const MQMD& md, std::string_view body, const std::optional<MQDLH>& moved) {
  std::printf("MSGID(%s) PRIORITY(%d) PERSISTENCE(%d) MSGTYPE(%d) FORMAT(%s) BACKOUTCOUNT(%d) LENGTH(%zu)\n",
              hex_digits(md.MsgId, sizeof md.MsgId).c_str(), md.Priority, md.Persistence, md.MsgType,
              field_text(md.Format, 8).c_str(), md.BackoutCount, body.size());
  std::printf("CORRELID(%s) REPLYTOQ(%s) REPLYTOQMGR(%s) PUTDATE(%s) PUTTIME(%s)\n",
              hex_digits(md.CorrelId, sizeof md.CorrelId).c_str(), field_text(md.ReplyToQ, 48).c_str(),
              field_text(md.ReplyToQMgr, 48).c_str(), field_text(md.PutDate, 8).c_str(), field_text(md.PutTime, 8).c_str());
  if (moved) std::printf("%s\n", describe_dead_letter(*moved).c_str());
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

// A message as an operator reads it: where it was moved from when the queue manager moved it,
// its application header when it has one, then the body on one line with every byte that is not
// printable escaped. --hex lists the descriptor and where it was moved from, then dumps every
// byte; --raw writes the bytes as they are.
void show(const MQMD& md, std::string_view body, const Options& o) {
  const std::optional<MQDLH> moved = o.raw ? std::nullopt : dead_letter_of(md, body);
  if (o.raw) {
    std::fwrite(body.data(), 1, body.size(), stdout);
  } else if (o.hex) {
    print_hex(md, body, moved);
  } else {
    if (moved) {
      std::printf("%s\n", describe_dead_letter(*moved).c_str());
      body.remove_prefix(sizeof *moved);
    }
    if (auto h = read_header(std::span(body.data(), body.size()))) {
      std::printf("%s\n", describe_header(*h).c_str());
      body.remove_prefix(VX_HEADER_SIZE);
    }
    std::printf("%s\n", escaped(body).c_str());
  }
  std::fflush(stdout);  // a reader at the other end of a pipe sees each message as it comes
}

// The largest message `queue` takes (its MAXMSGL), or kMaxMessageLength when it cannot be told.
std::size_t max_message_length(const std::string& qmgr, const std::string& queue) {
  std::unique_ptr<mqi::Session> s;
  mqi::Backend* backend = mqi::configured_backend();
  if (!backend || backend->connect(qmgr, s) != MQRC_NONE) return kMaxMessageLength;
  std::vector<mqi::QueueStatus> found;
  const MQLONG rc = s->inquire(queue, MQQT_LOCAL, found);
  s->disconnect();
  if (rc != MQRC_NONE || found.size() != 1 || found[0].def.max_msg_length < 0) return kMaxMessageLength;
  return static_cast<std::size_t>(found[0].def.max_msg_length);
}

// 48 hexadecimal digits into a 24-byte id.
bool parse_id(const std::string& text, MQBYTE (&id)[MQ_MSG_ID_LENGTH]) {
  if (text.size() != 2 * sizeof id) return false;
  for (std::size_t i = 0; i < sizeof id; ++i) {
    unsigned v = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &v) != 1 || !std::isxdigit(static_cast<unsigned char>(text[2 * i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[2 * i + 1])))
      return false;
    id[i] = static_cast<MQBYTE>(v);
  }
  return true;
}

// The messages a command acts on: all, or those with the MsgId and/or CorrelId given.
struct Selection {
  bool by_msgid = false, by_correlid = false;
  MQBYTE msgid[MQ_MSG_ID_LENGTH] = {}, correlid[MQ_CORREL_ID_LENGTH] = {};
  bool any() const { return by_msgid || by_correlid; }
  bool matches(const MQMD& md) const {
    return (!by_msgid || std::memcmp(md.MsgId, msgid, sizeof msgid) == 0) &&
           (!by_correlid || std::memcmp(md.CorrelId, correlid, sizeof correlid) == 0);
  }
  // A descriptor that asks a get for exactly these messages.
  MQMD asking() const {
    MQMD md = {MQMD_DEFAULT};
    if (by_msgid) std::memcpy(md.MsgId, msgid, sizeof md.MsgId);
    if (by_correlid) std::memcpy(md.CorrelId, correlid, sizeof md.CorrelId);
    return md;
  }
};

// The selection of --msgid and --correlid; false, with the fault reported, when one is no id.
bool select(const Options& o, Selection& sel) {
  if (o.msgid && !(sel.by_msgid = parse_id(*o.msgid, sel.msgid))) {
    fail("--msgid needs 48 hexadecimal digits, as browse --hex shows them in MSGID(...)");
    return false;
  }
  if (o.correlid && !(sel.by_correlid = parse_id(*o.correlid, sel.correlid))) {
    fail("--correlid needs 48 hexadecimal digits");
    return false;
  }
  return true;
}

// The first message from the front of the queue that matches and is not in `skip`.
MQLONG first_match(MQHCONN h, MQHOBJ q, const Selection& sel, const std::set<std::string>& skip, MQMD& md,
                   std::string& body) {
  for (MQLONG options = MQGMO_BROWSE_FIRST;; options = MQGMO_BROWSE_NEXT) {
    md = sel.asking();
    if (MQLONG rc = read_message(h, q, options | MQGMO_NO_SYNCPOINT, 0, md, body)) return rc;
    if (sel.matches(md) && !skip.count(hex_digits(md.MsgId, sizeof md.MsgId))) return MQRC_NONE;
  }
}

// Gets, under syncpoint, exactly the message `md` names.
MQLONG take_exactly(MQHCONN h, MQHOBJ q, const MQMD& md) {
  MQMD which = {MQMD_DEFAULT};
  std::memcpy(which.MsgId, md.MsgId, sizeof which.MsgId);
  std::string body;
  return read_message(h, q, MQGMO_SYNCPOINT, 0, which, body);
}

// Whether standard input has more to read now (or has ended), without waiting.
bool input_ready() {
  pollfd in{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  return poll(&in, 1, 0) > 0;
}

}  // namespace

// Each body becomes one message. The bodies of arguments are put one by one, once none proved
// longer than the queue's MAXMSGL; a file in one unit of work, read no further than MAXMSGL.
// Lines of standard input are committed as they arrive, so that a reader sees each as soon as it
// was written; a line too long, or a failed put, stops there and says how many were put before
// it.
int put(const Options& o) {
  Selection correl;
  if (!select(o, correl)) return kExitFailed;
  Connection c;
  MQHOBJ q;
  if (int e = c.connect(o.args[0], "open " + o.args[1]); e || (e = c.open(o.args[1], MQOO_OUTPUT, q))) return e;
  std::string header;
  if (o.header) {
    std::string error;
    auto made = make_header(*o.header, error);
    if (!made) return fail("--header: " + error);
    header = *made;
  }
  const std::size_t limit = max_message_length(o.args[0], o.args[1]);
  const std::size_t body_limit = limit > header.size() ? limit - header.size() : 0;
  const auto too_long = [&] {
    c.backout();
    fail("put to " + o.args[1] + ": a message longer than " + std::to_string(limit) + " bytes",
         MQRC_MSG_TOO_BIG_FOR_Q);
    return fail("nothing put");
  };
  const auto put_one = [&](const std::string& body, MQLONG syncpoint) {
    std::string message = header + body;
    MQMD md = correl.asking();
    MQPMO pmo = {MQPMO_DEFAULT};
    std::memcpy(md.Format, MQFMT_STRING, sizeof md.Format);
    md.Persistence = o.persistent ? MQPER_PERSISTENT : MQPER_PERSISTENCE_AS_Q_DEF;
    md.Priority = o.priority;
    pmo.Options = syncpoint | MQPMO_FAIL_IF_QUIESCING;
    MQLONG cc, rc;
    MQPUT(c.handle(), q, &md, &pmo, static_cast<MQLONG>(message.size()), message.data(), &cc, &rc);
    return cc == MQCC_FAILED ? rc : MQRC_NONE;
  };
  const auto failed_put = [&](MQLONG rc) {
    c.backout();
    fail("put to " + o.args[1], rc);
    return fail("nothing put");
  };
  if (o.file) {
    std::string body;
    switch (read_bounded(*o.file, body_limit, body)) {
      case ReadResult::too_long: return too_long();
      case ReadResult::failed: return fail("cannot read " + *o.file + ": " + std::strerror(errno));
      case ReadResult::ok: break;
    }
    if (MQLONG rc = put_one(body, MQPMO_SYNCPOINT)) return failed_put(rc);
  } else if (o.args.size() > 2) {
    const auto bodies = std::span(o.args).subspan(2);
    if (std::any_of(bodies.begin(), bodies.end(), [&](const std::string& b) { return b.size() > body_limit; }))
      return too_long();
    for (const std::string& body : bodies)
      if (MQLONG rc = put_one(body, MQPMO_NO_SYNCPOINT)) return fail("put to " + o.args[1], rc);
    return 0;
  } else {
    // Lines already waiting are put in one unit of work (up to kLinesPerCommit), so that a file or
    // a fast pipe goes in at the speed of a load; the unit is committed as soon as no more input
    // is ready, so that a reader sees each line a slow writer wrote.
    constexpr std::size_t kLinesPerCommit = 1000;
    std::size_t committed = 0, pending = 0;
    const auto commit = [&] {
      MQLONG rc = pending ? c.commit() : MQRC_NONE;
      if (rc == MQRC_NONE) committed += std::exchange(pending, 0);
      return rc;
    };
    const auto stopped = [&] { return fail(messages(committed) + " put before it"); };
    for (std::string line;;) {
      const ReadResult read = read_line(std::cin, body_limit, line);
      if (read == ReadResult::too_long) {
        if (MQLONG rc = commit()) {
          c.backout();
          fail("commit", rc);
          return stopped();
        }
        fail("put to " + o.args[1] + ": line " + std::to_string(committed + 1) + " is longer than " +
                 std::to_string(limit) + " bytes",
             MQRC_MSG_TOO_BIG_FOR_Q);
        return stopped();
      }
      MQLONG rc = read == ReadResult::failed ? MQRC_NONE : put_one(line, MQPMO_SYNCPOINT);
      if (rc == MQRC_NONE && read == ReadResult::ok) ++pending;
      if (rc == MQRC_NONE && (read == ReadResult::failed || pending == kLinesPerCommit || !input_ready()))
        rc = commit();
      if (rc != MQRC_NONE) {
        c.backout();
        fail("put to " + o.args[1] + ": line " + std::to_string(committed + pending + 1), rc);
        return stopped();
      }
      if (read == ReadResult::failed) return 0;
    }
  }
  if (MQLONG rc = c.commit()) return failed_put(rc);
  return 0;
}

// get and browse: kExitNoMessage when no message was there to show.
int get(const Options& o, bool browse) {
  Selection sel;
  if (!select(o, sel)) return kExitFailed;
  Connection c;
  MQHOBJ q;
  bool decode_first = o.decode && !browse;  // a record is taken only once it proved readable
  MQLONG open_options = browse || decode_first ? MQOO_BROWSE : MQOO_INPUT_SHARED;
  if (decode_first) open_options |= MQOO_INPUT_SHARED;
  if (int e = c.connect(o.args[0], "open " + o.args[1]); e || (e = c.open(o.args[1], open_options, q))) return e;
  std::string body;
  std::set<std::string> left;  // undecodable messages, left on the queue
  long n = 0;
  bool first = true;
  while (o.count < 0 || n < o.count) {
    MQMD md = sel.asking();
    MQLONG rc;
    if (decode_first) {
      rc = first_match(c.handle(), q, sel, left, md, body);
      if (rc == MQRC_NO_MSG_AVAILABLE && o.wait_ms > 0 && left.empty())
        rc = read_message(c.handle(), q, MQGMO_BROWSE_FIRST, o.wait_ms, md = sel.asking(), body);
    } else if (browse) {
      // A browse cursor passes over what it does not show: the selection is the tool's.
      do {
        md = MQMD{MQMD_DEFAULT};
        rc = read_message(c.handle(), q, first ? MQGMO_BROWSE_FIRST : MQGMO_BROWSE_NEXT, o.wait_ms, md, body);
        first = false;
      } while (rc == MQRC_NONE && !sel.matches(md));
    } else {
      rc = read_message(c.handle(), q, MQGMO_NO_SYNCPOINT, o.wait_ms, md, body);
    }
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (rc != MQRC_NONE) return fail((browse ? "browse " : "get from ") + o.args[1], rc);
    ++n;
    if (!o.decode) {
      show(md, body, o);
      continue;
    }
    std::string error;
    std::string_view record = body;
    if (auto moved = dead_letter_of(md, body)) record.remove_prefix(sizeof *moved);
    auto text = describe_monitor_record(std::span(record.data(), record.size()), o.json, error);
    if (!text) {
      std::string id = hex_digits(md.MsgId, sizeof md.MsgId);
      fail(browse ? error : "message " + id + " left on the queue: " + error);
      left.insert(id);
      continue;
    }
    if (decode_first) {
      if ((rc = take_exactly(c.handle(), q, md)) == MQRC_NONE) rc = c.commit();
      if (rc == MQRC_NO_MSG_AVAILABLE) continue;  // another reader was first
      if (rc != MQRC_NONE) return fail("get from " + o.args[1], rc);
    }
    std::printf("%s\n", text->c_str());
    std::fflush(stdout);
  }
  if (!left.empty()) return kExitFailed;
  return n == 0 ? kExitNoMessage : kExitOk;
}

// move and copy, one message per unit of work: the copy is put under syncpoint and, for a move,
// the original taken in the same unit, so that a message is never on neither queue nor, once
// committed, on both. A move looks from the front of the queue each time (what it took is gone);
// a copy walks the queue once.
int transfer(const Options& o, bool move) {
  const std::string &from = o.args[1], &to = o.args[2];
  const char* verb = move ? "move" : "copy";
  if (from == to) return fail(std::string(verb) + ": the queues are the same");
  Selection sel;
  if (!select(o, sel)) return kExitFailed;
  Connection c;
  MQHOBJ in, out;
  if (int e = c.connect(o.args[0], "open " + from); e || (e = c.open(from, MQOO_BROWSE | (move ? MQOO_INPUT_SHARED : 0), in)) ||
                                    (e = c.open(to, MQOO_OUTPUT, out)))
    return e;
  mqi::KeptContext keep;
  long n = 0;
  int status = 0;
  std::optional<Progress> progress(std::in_place, std::string(move ? "moving " : "copying ") + from);
  std::string body;
  auto next = [&, first = true](MQMD& md) mutable {
    if (move) return first_match(c.handle(), in, sel, {}, md, body);
    for (;;) {
      md = sel.asking();
      MQLONG rc = read_message(c.handle(), in, (first ? MQGMO_BROWSE_FIRST : MQGMO_BROWSE_NEXT) | MQGMO_NO_SYNCPOINT, 0,
                               md, body);
      first = false;
      if (rc != MQRC_NONE || sel.matches(md)) return rc;
    }
  };
  while (o.count < 0 || n < o.count) {
    MQMD md;
    MQLONG rc = next(md);
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (rc != MQRC_NONE) {
      progress.reset();  // the failure gets a line of its own
      status = fail("browse " + from, rc);
      break;
    }
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
    MQMD copy = md;
    // Back as it was put, for the readers of TO (the original, for a copy, keeps the record).
    if (!o.keep_header) mqi::take_off_dead_letter_header(copy, body);
    MQLONG cc;
    MQPUT(c.handle(), out, &copy, &pmo, static_cast<MQLONG>(body.size()), body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) {
      c.backout();
      progress.reset();  // the failure gets a line of its own
      status = fail("put to " + to, rc);
      break;
    }
    if (move && (rc = take_exactly(c.handle(), in, md)) != MQRC_NONE) {
      c.backout();
      if (rc == MQRC_NO_MSG_AVAILABLE) continue;  // another reader took it first: nothing moved
      progress.reset();  // the failure gets a line of its own
      status = fail("get from " + from, rc);
      break;
    }
    if ((rc = c.commit()) != MQRC_NONE) {
      progress.reset();  // the failure gets a line of its own
      status = fail("commit", rc);
      break;
    }
    ++n;
    progress->tick();
  }
  progress.reset();
  std::printf("%s %s from %s to %s\n", move ? "moved" : "copied", messages(static_cast<std::size_t>(n)).c_str(), from.c_str(), to.c_str());
  if (status == 0 && n == 0 && sel.any()) {
    fail(std::string(verb) + ": no message matches");
    status = kExitNoMessage;
  }
  return status;
}

int dump(const Options& o) {
  Selection sel;
  if (!select(o, sel)) return kExitFailed;
  Connection c;
  MQHOBJ q;
  if (int e = c.connect(o.args[0], "open " + o.args[1]); e || (e = c.open(o.args[1], MQOO_BROWSE, q))) return e;
  std::vector<DumpedMessage> messages;
  std::string body;
  std::optional<Progress> progress(std::in_place, "dumping " + o.args[1]);
  for (MQLONG options = MQGMO_BROWSE_FIRST;; options = MQGMO_BROWSE_NEXT) {
    MQMD md = sel.asking();
    MQLONG rc = read_message(c.handle(), q, options | MQGMO_NO_SYNCPOINT, 0, md, body);
    if (rc == MQRC_NO_MSG_AVAILABLE) break;
    if (rc != MQRC_NONE) {
      progress.reset();  // the failure gets a line of its own
      return fail("browse " + o.args[1], rc);
    }
    if (sel.matches(md)) {
      messages.push_back({md, body});
      progress->tick();
    }
  }
  progress.reset();
  // Written beside the target and renamed over it, so that a dump is whole or absent; as private
  // as the store it came from.
  const std::string& path = o.args[2];
  std::function<int(int)> prepare;
  if (MQLONG rc = mqi::configured_backend()->private_file_access(prepare)) return fail("dump to " + path, rc);
  if (int error = write_whole(path, encode_dump(messages), prepare))
    return fail("cannot write " + path + ": " + std::strerror(error));
  std::printf("dumped %s from %s to %s\n", mqadmin::messages(messages.size()).c_str(), o.args[1].c_str(), path.c_str());
  return messages.empty() && sel.any() ? kExitNoMessage : kExitOk;
}

// load refuses a file that is not whole before it puts anything, then puts every message in one
// unit of work: all of them arrive, or none.
int load(const Options& o) {
  const std::string& path = o.args[2];
  std::string text, error;
  switch (read_bounded(path, kMaxDumpFile, text)) {
    case ReadResult::too_long:
      return fail(path + ": longer than " + std::to_string(kMaxDumpFile) + " bytes, no dump of this tool; nothing loaded");
    case ReadResult::failed: return fail("cannot read " + path + ": " + std::strerror(errno));
    case ReadResult::ok: break;
  }
  auto messages = decode_dump(text, error);
  if (!messages) return fail(path + ": " + error + "; nothing loaded");
  Connection c;
  MQHOBJ q;
  if (int e = c.connect(o.args[0], "open " + o.args[1]); e || (e = c.open(o.args[1], MQOO_OUTPUT, q))) return e;
  mqi::KeptContext keep;
  std::optional<Progress> progress(std::in_place, "loading " + o.args[1]);
  for (DumpedMessage& m : *messages) {
    progress->tick();
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
    MQLONG cc, rc;
    MQPUT(c.handle(), q, &m.md, &pmo, static_cast<MQLONG>(m.body.size()), m.body.data(), &cc, &rc);
    if (cc == MQCC_FAILED) {
      c.backout();
      progress.reset();  // the failure gets a line of its own
      fail("put to " + o.args[1], rc);
      return fail("nothing loaded");
    }
  }
  progress.reset();
  if (MQLONG rc = c.commit()) {
    fail("commit", rc);
    return fail("nothing loaded");
  }
  std::printf("loaded %s from %s to %s\n", mqadmin::messages(messages->size()).c_str(), path.c_str(), o.args[1].c_str());
  return 0;
}

}  // namespace vxlink::mqadmin
