#include "tools/mqadmin/run.hpp"

#include "tools/mqadmin/text.hpp"

#include "mqi/core/names.hpp"
#include "mqi/core/queue_attributes.hpp"
#include "mqi/core/reasons.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

namespace vxlink::mqadmin {
namespace {

using mqi::QueueDef;
using mqi::QueueStatus;

// A Failure with neither member set is a success. That is why {rc, {}} can be returned straight
// from a session call: MQRC_NONE is 0 and leaves it a success. When both are set, report shows the
// reason.
struct Failure {
  MQLONG reason = 0;   // nonzero: a queue-manager reason
  std::string text;    // otherwise what was wrong with the command
  bool failed() const { return reason != 0 || !text.empty(); }
};

Failure fault(std::string text) { return Failure{0, std::move(text)}; }

std::optional<long long> integer(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so end must have reached the end of the
  // text: 12x is refused although 12 was read. A value too large for long long arrives as an error
  // in ec.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool queue_name(const std::string& s, std::string& out) {
  // An empty value is let through, since that is how BOQNAME and DEADQ are taken away again.
  if (!s.empty() && !mqi::valid_queue_name(s)) return false;
  out = s;
  return true;
}

bool has_flag(const Command& cmd, std::string_view flag) {
  return std::find(cmd.flags.begin(), cmd.flags.end(), flag) != cmd.flags.end();
}

// The keywords without a value a command takes; any other is a fault.
Failure check_flags(const Command& cmd, std::initializer_list<std::string_view> allowed) {
  for (const std::string& flag : cmd.flags)
    if (std::find(allowed.begin(), allowed.end(), flag) == allowed.end()) return fault("unknown keyword " + flag);
  return {};
}

// Applies the attributes of a DEFINE or ALTER to `def`. A value out of its range fails with the
// range, so that the fix is in the failure.
Failure apply(const Command& cmd, QueueDef& def) {
  for (const auto& [key, value] : cmd.values) {
    const mqi::QueueAttribute* attribute = mqi::find_queue_attribute(key);
    if (!attribute) return fault("unknown attribute " + key);
    if (!mqi::set_command_value(*attribute, value, def))
      return fault("value not valid for " + key + ": " + value + " (" + mqi::expected_value(*attribute) + ")");
  }
  return check_flags(cmd, cmd.verb == "DEFINE" ? std::initializer_list<std::string_view>{"REPLACE", "NOREPLACE"}
                                               : std::initializer_list<std::string_view>{});
}

// One answer of DISPLAY: its attributes in the order they print. The first `identity` always
// print; the others when asked.
struct Field {
  std::string name;
  std::string value;
  // kNumber prints bare in JSON and can compare as a number in WHERE. kWord and kText differ only
  // in the text form.
  enum Kind { kNumber, kWord, kText } kind = kWord;  // kText prints quoted
  bool in_all = true;  // ALL prints it
};
struct Row {
  std::vector<Field> fields;
  std::size_t identity = 1;
  // The pointer leads into fields and is good only until that vector changes or the Row ends. Null
  // is how display_rows and parse_where recognize an unknown attribute.
  const Field* find(std::string_view name) const {
    for (const Field& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};

Field num(std::string name, std::int64_t v) { return {std::move(name), std::to_string(v), Field::kNumber}; }
Field word(std::string name, std::string v) { return {std::move(name), std::move(v), Field::kWord}; }
Field text(std::string name, std::string v) { return {std::move(name), std::move(v), Field::kText}; }

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What the broker does not record is said, not guessed.
Field traffic_time(std::string name, const QueueStatus& q, std::int64_t ms) {
  // UNKNOWN is a word, not a text, so it prints without quotes where a time would have them.
  return q.traffic_known ? text(std::move(name), iso_time(ms)) : word(std::move(name), "UNKNOWN");
}

Row queue_row(const QueueStatus& q) {
  Row r;
  r.identity = 2;
  r.fields = {word("QUEUE", q.def.name), word("TYPE", q.def.type == MQQT_MODEL ? "QMODEL" : "QLOCAL")};
  if (q.def.type == MQQT_LOCAL) r.fields.push_back(num("CURDEPTH", q.current_depth));
  for (const mqi::QueueAttribute& a : mqi::kQueueAttributes) {
    Field f{std::string(a.keyword), mqi::command_value(a, q.def),
            a.kind == mqi::AttributeKind::number ? Field::kNumber
            : a.kind == mqi::AttributeKind::text ? Field::kText
                                                 : Field::kWord};
    // An attribute the backend leaves unset (a queue manager on one machine keeps no replicas)
    // shows when asked for, and ALL leaves it out.
    f.in_all = mqi::is_set(a, q.def);
    r.fields.push_back(std::move(f));
  }
  return r;
}

Row status_row(const QueueStatus& q) {
  Row r;
  r.identity = 2;
  r.fields = {word("QUEUE", q.def.name), word("TYPE", "QUEUE"), num("CURDEPTH", q.current_depth),
              num("IPPROCS", q.input_handles), num("OPPROCS", q.output_handles), num("UNCOM", q.uncommitted)};
  // Three cases are kept apart: UNKNOWN when traffic is not recorded, an empty value when
  // oldest_put_ms is 0, and otherwise whole seconds. A put 2500 ms ago gives 2, and a stamp ahead
  // of this clock gives 0 instead of a negative age.
  if (!q.traffic_known) r.fields.push_back(word("MSGAGE", "UNKNOWN"));
  else r.fields.push_back(q.oldest_put_ms ? num("MSGAGE", std::max<std::int64_t>(0, (now_ms() - q.oldest_put_ms) / 1000))
                                          : word("MSGAGE", ""));
  r.fields.push_back(traffic_time("LPUTTIME", q, q.last_put_ms));
  r.fields.push_back(traffic_time("LGETTIME", q, q.last_get_ms));
  return r;
}

// What the backend does not count shows as UNKNOWN.
Field count(std::string name, std::int64_t v) { return v >= 0 ? num(std::move(name), v) : word(std::move(name), "UNKNOWN"); }

// What the backend cannot tell of a connection shows as UNKNOWN.
Field known_text(std::string name, const std::string& v) {
  return v.empty() ? word(std::move(name), "UNKNOWN") : text(std::move(name), v);
}

Row conn_row(const mqi::ConnectionInfo& c) {
  Row r;
  std::string queues;
  for (const std::string& q : c.queues) queues += (queues.empty() ? "" : " ") + q;
  r.fields = {word("CONN", std::to_string(c.id)), num("PID", c.pid), known_text("APPLTAG", c.program),
              known_text("USERID", c.user), text("CONNTIME", iso_time(c.started_ms)), num("HANDLES", c.handles),
              text("QUEUES", queues), word("UOWSTATE", c.uow_active() ? "ACTIVE" : "NONE")};
  if (!c.uow_known) r.fields.push_back(word("UOWAGE", "UNKNOWN"));
  else r.fields.push_back(c.uow_started_ms ? num("UOWAGE", std::max<std::int64_t>(0, (now_ms() - c.uow_started_ms) / 1000))
                                           : word("UOWAGE", ""));
  r.fields.push_back(num("UOWHELD", c.held));
  r.fields.push_back(c.uow_known ? num("UOWPUTS", c.uow_puts) : word("UOWPUTS", "UNKNOWN"));
  return r;
}

Row qmgr_row(const std::string& qmgr, const mqi::QmgrAttributes& a) {
  Row r;
  r.fields = {word("QMNAME", qmgr), word("DEADQ", a.dead_letter_queue), count("COMMITS", a.counters.commits),
              count("SYNCS", a.counters.syncs), count("COMBINED", a.counters.combined)};
  return r;
}

// WHERE(ATTR OP VALUE): numbers compare as numbers, other values as text; EQ and NE take a
// final '*' as any ending.
struct Where {
  std::string attr, op, value;
};

Failure parse_where(const Command& cmd, const Row& sample, std::optional<Where>& out) {
  auto it = cmd.values.find("WHERE");
  if (it == cmd.values.end()) return {};
  std::string_view s = it->second;
  Where w;
  auto next = [&](std::string& into) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::size_t end = s.find(' ');
    into = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  };
  next(w.attr);
  next(w.op);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  w.value = s;
  if (w.value.size() >= 2 && w.value.front() == '\'' && w.value.back() == '\'') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < w.value.size(); ++i) {
      inner.push_back(w.value[i]);
      if (w.value[i] == '\'' && w.value[i + 1] == '\'') ++i;  // a quote written twice
    }
    w.value = std::move(inner);
  }
  static constexpr std::string_view ops[] = {"EQ", "NE", "GT", "LT", "GE", "LE"};
  if (w.attr.empty() || w.value.empty() || std::find(std::begin(ops), std::end(ops), w.op) == std::end(ops))
    return fault("WHERE needs ATTRIBUTE OPERATOR VALUE, the operator one of EQ NE GT LT GE LE");
  if (!sample.find(w.attr)) return fault("unknown attribute " + w.attr + " in WHERE");
  out = w;
  return {};
}

bool holds(const Where& w, const Row& r) {
  const Field* f = r.find(w.attr);
  // A row can lack a field that others have, as a model queue lacks CURDEPTH. Such a row meets no
  // condition, not even NE.
  if (!f) return false;
  // The field against the value as -1, 0 or 1, from which each operator is answered. A depth of 9
  // against 10 gives -1 as numbers; as text, 9 would sort after 10.
  int order = 0;
  auto a = integer(f->value), b = integer(w.value);
  // A pattern match has no greater or less, so patterns are limited to EQ and NE; under GT a final
  // * is an ordinary character. A number field can be matched this way as well, on its digits,
  // because integer refuses a value such as 1*.
  bool generic = (w.op == "EQ" || w.op == "NE") && w.value.ends_with('*');
  if (f->kind == Field::kNumber && a && b) order = *a < *b ? -1 : *a > *b;
  else if (generic) order = mqi::matches_pattern(f->value, w.value) ? 0 : 1;
  else order = f->value.compare(w.value) < 0 ? -1 : f->value.compare(w.value) > 0;
  if (w.op == "EQ") return order == 0;
  if (w.op == "NE") return order != 0;
  if (w.op == "GT") return order > 0;
  if (w.op == "LT") return order < 0;
  if (w.op == "GE") return order >= 0;
  return order <= 0;
}

class Printer {
 public:
  // The options are held by reference and the stream is borrowed: both must outlive the printer,
  // which never closes the stream.
  Printer(const RunOptions& o, std::FILE* out) : o_(o), out_(out) {}

  void row(const Row& r, const std::vector<std::string>& asked, bool all) {
    std::string line;
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      const Field& f = r.fields[i];
      // Past the identity a field prints when ALL is given and in_all allows it, or when it was
      // named. The two are tested apart so that a field ALL leaves out still shows on request.
      if (i >= r.identity && !(all && f.in_all) && std::find(asked.begin(), asked.end(), f.name) == asked.end())
        continue;
      if (o_.json) {
        // An empty line marks the first field, which opens the object; later ones are set off by a
        // comma. The closing brace is added after the loop and relies on at least one field having
        // printed, which an identity of 1 or 2 ensures.
        line += (line.empty() ? "{" : ",") + json_string(f.name) + ":" +
                (f.kind == Field::kNumber ? f.value : json_string(f.value));
      } else {
        line += (line.empty() ? "" : " ") + f.name + "(" + (f.kind == Field::kText ? quoted(f.value) : f.value) + ")";
      }
    }
    std::fprintf(out_, "%s%s\n", line.c_str(), o_.json ? "}" : "");
  }

  void done(const std::string& object, const std::string& name, const std::string& what) {
    if (o_.json)
      std::fprintf(out_, "{%s:%s,\"result\":%s}\n", json_string(object).c_str(), json_string(name).c_str(),
                   json_string(what).c_str());
    else
      std::fprintf(out_, "%s(%s) %s\n", object.c_str(), name.c_str(), what.c_str());
  }

 private:
  const RunOptions& o_;
  std::FILE* out_;
};

// The attributes a DISPLAY may ask for are those of its rows; without any, `defaults` print.
Failure display_rows(const Command& cmd, const std::vector<Row>& rows, const Row& sample,
                     std::vector<std::string> defaults, Printer& p) {
  // Keywords, attributes and WHERE are all checked before the first row prints, so a faulty
  // statement gives no partial answer.
  for (const auto& [key, value] : cmd.values)
    if (key != "WHERE") return fault("unknown keyword " + key);
  for (const std::string& flag : cmd.flags)
    if (flag != "ALL" && !sample.find(flag)) return fault("unknown attribute " + flag + " for " + cmd.object);
  std::optional<Where> where;
  if (Failure f = parse_where(cmd, sample, where); f.failed()) return f;
  bool all = has_flag(cmd, "ALL");
  // The defaults apply only when the statement has no flag at all. ALL is a flag itself and
  // replaces them, while a WHERE alone keeps them.
  std::vector<std::string> asked = cmd.flags.empty() ? defaults : cmd.flags;
  // Printer::row walks the fields of the row and not this list, so an attribute named twice prints
  // once, in the order of the row.
  if (where) asked.push_back(where->attr);  // what the answer was chosen by shows
  for (const Row& r : rows)
    if (!where || holds(*where, r)) p.row(r, asked, all);
  return {};
}

Failure display(mqi::Session& s, const Command& cmd, const RunOptions& o, Printer& p) {
  if (const std::size_t star = cmd.name.find('*'); star != std::string::npos && star + 1 != cmd.name.size())
    return fault("only a trailing * is allowed in a name pattern, as FX* (" + cmd.name + ")");
  if (cmd.object == "QMGR") {
    mqi::QmgrAttributes a;
    if (MQLONG rc = s.inquire_qmgr(a)) return {rc, {}};
    Row r = qmgr_row(o.qmgr, a);
    return display_rows(cmd, {r}, r, {"DEADQ"}, p);
  }
  if (cmd.object == "CONN") {
    std::vector<mqi::ConnectionInfo> conns;
    MQLONG rc = s.connections(conns);
    if (rc == MQRC_FUNCTION_NOT_SUPPORTED) return fault("this backend cannot list the connections of a queue manager");
    if (rc != MQRC_NONE) return {rc, {}};
    std::vector<Row> rows;
    for (const auto& c : conns)
      if (mqi::matches_pattern(std::to_string(c.id), cmd.name)) rows.push_back(conn_row(c));
    return display_rows(cmd, rows, conn_row({}),
                        {"PID", "APPLTAG", "USERID", "CONNTIME", "HANDLES", "QUEUES", "UOWSTATE", "UOWAGE", "UOWHELD",
                         "UOWPUTS"},
                        p);
  }
  bool status = cmd.object == "QSTATUS";
  MQLONG type = cmd.object == "QMODEL" ? MQQT_MODEL : cmd.object == "QLOCAL" || status ? MQQT_LOCAL : MQQT_ALL;
  std::vector<QueueStatus> queues;
  MQLONG rc = s.inquire(cmd.name, type, queues);
  if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return {rc, {}};
  std::vector<Row> rows;
  for (const QueueStatus& q : queues) rows.push_back(status ? status_row(q) : queue_row(q));
  QueueStatus sample_status;
  Row sample = status ? status_row(sample_status) : queue_row(sample_status);
  // Attributes are checked first: a wrong one is the fault even when nothing matches.
  Failure f = display_rows(cmd, {}, sample, {}, p);
  if (f.failed()) return f;
  if (rc == MQRC_UNKNOWN_OBJECT_NAME) return {rc, {}};
  std::vector<std::string> defaults;
  if (status) defaults = {"CURDEPTH", "IPPROCS", "OPPROCS", "UNCOM"};
  return display_rows(cmd, rows, sample, defaults, p);
}

// DELETE checks what it deletes: the object named must be of the type the command names, and the
// model queue that makes temporary queues stays.
Failure remove(mqi::Session& s, const Command& cmd) {
  if (Failure f = check_flags(cmd, {"PURGE", "NOPURGE"}); f.failed()) return f;
  if (!cmd.values.empty()) return fault("unknown keyword " + cmd.values.begin()->first);
  std::vector<QueueStatus> found;
  if (MQLONG rc = s.inquire(cmd.name, MQQT_ALL, found)) return {rc, {}};
  // The same inquire call takes patterns for DISPLAY. Asking for exactly one result, spelled as in
  // the statement, keeps DELETE from reaching a queue that merely matched.
  if (found.size() != 1 || found[0].def.name != cmd.name) return {MQRC_UNKNOWN_OBJECT_NAME, {}};
  if (found[0].def.type != (cmd.object == "QMODEL" ? MQQT_MODEL : MQQT_LOCAL)) return {MQRC_OBJECT_TYPE_ERROR, {}};
  if (cmd.name == mqi::kModelQueue) return fault("the default model queue cannot be deleted");
  // NOPURGE is accepted but not passed on, as leaving out PURGE already gives false. With both
  // present, PURGE counts.
  return {s.remove(cmd.name, has_flag(cmd, "PURGE")), {}};
}

Failure alter_qmgr(mqi::Session& s, const Command& cmd) {
  if (Failure f = check_flags(cmd, {}); f.failed()) return f;
  mqi::QmgrAttributes a;
  if (MQLONG rc = s.inquire_qmgr(a)) return {rc, {}};
  for (const auto& [key, value] : cmd.values) {
    if (key != "DEADQ") return fault("unknown attribute " + key);
    if (!queue_name(value, a.dead_letter_queue))
      return fault("value not valid for DEADQ: " + value + " (a queue name, or '' for none)");
  }
  return {s.alter_qmgr(a), {}};
}

Failure define(mqi::Session& s, const Command& cmd) {
  QueueDef def;
  def.name = cmd.name;
  def.type = cmd.object == "QMODEL" ? MQQT_MODEL : MQQT_LOCAL;
  bool alter = cmd.verb == "ALTER";
  // ALTER starts from the definition in place, so attributes left out keep their values, where
  // DEFINE starts from the defaults of QueueDef. One match of the other type is a type error; none
  // or several count as an unknown name.
  if (alter) {
    std::vector<QueueStatus> found;
    if (MQLONG rc = s.inquire(cmd.name, MQQT_ALL, found)) return {rc, {}};
    if (found.size() != 1 || found[0].def.type != def.type)
      return {found.size() == 1 ? MQRC_OBJECT_TYPE_ERROR : MQRC_UNKNOWN_OBJECT_NAME, {}};
    def = found[0].def;
  }
  if (Failure f = apply(cmd, def); f.failed()) return f;
  // apply refuses REPLACE on an ALTER, so the last two arguments are never both true.
  return {s.define(def, has_flag(cmd, "REPLACE"), alter), {}};
}

Failure execute(mqi::Session& s, const Command& cmd, const RunOptions& o, Printer& p) {
  if (cmd.verb == "DISPLAY") return display(s, cmd, o, p);
  Failure f;
  std::string done;
  // QMGR is tested before the verb, so a statement on it other than DISPLAY is run as an ALTER.
  if (cmd.object == "QMGR") {
    f = alter_qmgr(s, cmd);
    done = "altered";
  } else if (cmd.verb == "DEFINE" || cmd.verb == "ALTER") {
    f = define(s, cmd);
    done = cmd.verb == "ALTER" ? "altered" : "defined";
  } else if (cmd.verb == "DELETE") {
    f = remove(s, cmd);
    done = "deleted";
  } else {
    // A verb that no branch above names ends here and calls clear, so a new verb needs its own
    // branch before this one.
    f = check_flags(cmd, {});
    if (!f.failed() && !cmd.values.empty()) f = fault("unknown keyword " + cmd.values.begin()->first);
    // clear runs only when both checks passed. Its result goes into f.reason, where 0 leaves f a
    // success.
    if (!f.failed()) f.reason = s.clear(cmd.name);
    done = "cleared";
  }
  if (!f.failed()) cmd.object == "QMGR" ? p.done("QMGR", o.qmgr, done) : p.done("QUEUE", cmd.name, done);
  return f;
}

void report(const RunOptions& o, std::FILE* err, int line, const std::string& what, const Failure& f) {
  std::string_view reason = mqi::reason_text(f.reason);
  if (o.json) {
    // A JSON failure carries either reason and text or error alone, so a reader can tell a
    // queue-manager reason from a faulty statement by the key.
    std::string detail = f.reason ? "\"reason\":" + std::to_string(f.reason) + ",\"text\":" + json_string(reason)
                                  : "\"error\":" + json_string(f.text);
    std::fprintf(err, "{\"line\":%d,\"command\":%s,%s}\n", line, json_string(what).c_str(), detail.c_str());
    return;
  }
  // The statement's own bytes are escaped: a NUL would cut the line short and a control byte
  // act on the terminal.
  const std::string shown = escaped(what);
  if (f.reason)
    std::fprintf(err, "line %d: %s: MQRC %d (%.*s)\n", line, shown.c_str(), static_cast<int>(f.reason),
                 static_cast<int>(reason.size()), reason.data());
  else
    std::fprintf(err, "line %d: %s: %s\n", line, shown.c_str(), escaped(f.text).c_str());
}

// `line` continued by `items`, `separator` between two; an item that would pass column 100 starts
// a new line of `indent` blanks instead.
std::string wrapped(std::string line, const std::vector<std::string>& items, std::string_view separator,
                    std::size_t indent) {
  constexpr std::size_t kWidth = 100;
  std::string out;
  bool first = true;
  for (const std::string& item : items) {
    if (!first && line.size() + separator.size() + item.size() > kWidth) {
      out += line + "\n";
      line = std::string(indent, ' ') + item;
    } else {
      line += (first ? "" : std::string(separator)) + item;
    }
    first = false;
  }
  return out + line + "\n";
}

}  // namespace

std::string command_grammar() {
  std::vector<std::string> define, display = {"CURDEPTH|"};
  for (const mqi::QueueAttribute& a : mqi::kQueueAttributes) {
    define.push_back("[" + std::string(a.keyword) + "(" + std::string(mqi::value_placeholder(a)) + ")]");
    display.push_back(std::string(a.keyword) + "|");
  }
  define.push_back("[REPLACE]");
  display.push_back("ALL]");
  return wrapped("  DEFINE QLOCAL(NAME) ", define, " ", 22) +
         "  DEFINE QMODEL(NAME) ...   ALTER QLOCAL(NAME) attributes...   ALTER QMGR DEADQ(NAME)\n"
         "  DELETE QLOCAL(NAME) [PURGE]   DELETE QMODEL(NAME)   CLEAR QLOCAL(NAME)\n" +
         wrapped("  DISPLAY QLOCAL(pattern*) [", display, "", 26) +
         "  DISPLAY QSTATUS(pattern*) [CURDEPTH] [IPPROCS] [OPPROCS] [UNCOM] [MSGAGE] [LPUTTIME] [LGETTIME]\n"
         "  DISPLAY QMGR [DEADQ|COMMITS|SYNCS|COMBINED|ALL]\n"
         "  DISPLAY CONN(*) [PID|APPLTAG|USERID|CONNTIME|HANDLES|QUEUES|UOWSTATE|UOWAGE|UOWHELD|UOWPUTS|ALL]\n"
         "  DISPLAY ... WHERE(ATTRIBUTE OP VALUE), OP one of EQ NE GT LT GE LE\n";
}

bool run_statement(mqi::Session& session, const Statement& st, const RunOptions& options, std::FILE* out,
                   std::FILE* err) {
  Printer printer(options, out);
  std::string error;
  std::optional<Command> cmd = parse_command(st.text, error);
  Failure f = cmd ? execute(session, *cmd, options, printer) : fault(error);
  std::fflush(out);  // keep answers and failures in the order of the statements
  if (!f.failed()) return true;
  std::string what = !cmd ? st.text : cmd->object == "QMGR" ? cmd->verb + " QMGR"
                                                             : cmd->verb + " " + cmd->object + "(" + cmd->name + ")";
  report(options, err, st.line, what, f);
  std::fflush(err);
  return false;
}

int run_script(mqi::Session& session, std::string_view script, const RunOptions& options, std::FILE* out,
               std::FILE* err) {
  int failures = 0;
  for (const Statement& st : split_statements(script)) {
    if (is_end(st)) break;
    if (!run_statement(session, st, options, out, err)) ++failures;
  }
  return failures;
}

}  // namespace vxlink::mqadmin
