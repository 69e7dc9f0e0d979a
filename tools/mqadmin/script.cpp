#include "tools/mqadmin/script.hpp"

#include <algorithm>
#include <cctype>

namespace vxlink::mqadmin {
namespace {

constexpr std::size_t kMaxNameLength = 48;  // queue and queue-manager names

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the same characters, so it lives no longer than they do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Synonym {
  std::string_view word, full;
};
constexpr Synonym kSynonyms[] = {{"DEF", "DEFINE"},  {"DIS", "DISPLAY"}, {"DEL", "DELETE"},
                                 {"QL", "QLOCAL"},   {"QM", "QMODEL"},   {"Q", "QUEUE"},
                                 {"DESC", "DESCR"},  {"QMSTATUS", "QMGR"}};

// Only whole words are replaced, so DEF leaves DEFPSIST alone. Every keyword passes through here,
// so later comparisons need only the full upper-case spelling.
std::string canonical(std::string_view word) {
  std::string w = upper(word);
  for (const Synonym& s : kSynonyms)
    if (w == s.word) return std::string(s.full);
  return w;
}

// One token: KEYWORD or KEYWORD(value); a value in quotes keeps its case, '' inside is a quote.
struct Token {
  std::string keyword;
  std::optional<std::string> value;
};

bool next_token(std::string_view& s, Token& out, std::string& error) {
  s = trim(s);
  std::size_t i = 0;
  while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '(') ++i;
  out.keyword = canonical(s.substr(0, i));
  out.value.reset();
  s.remove_prefix(i);
  if (s.empty() || s.front() != '(') return true;
  s.remove_prefix(1);
  std::string value;
  if (!s.empty() && s.front() == '\'') {
    s.remove_prefix(1);
    for (;;) {
      std::size_t q = s.find('\'');
      if (q == std::string_view::npos) {
        error = "unterminated quoted value";
        return false;
      }
      value.append(s.substr(0, q));
      s.remove_prefix(q + 1);
      if (!s.empty() && s.front() == '\'') {
        value.push_back('\'');
        s.remove_prefix(1);
        continue;
      }
      break;
    }
    s = trim(s);
  } else {
    // Unquoted text is upper-cased; quotes inside it (WHERE(DESCR EQ 'fx in')) keep what they
    // hold as written, a ')' in them included.
    std::size_t close = 0;
    for (bool in_quote = false; close < s.size() && (in_quote || s[close] != ')'); ++close)
      if (s[close] == '\'') in_quote = !in_quote;
    if (close == s.size()) {
      error = "missing ')'";
      return false;
    }
    bool in_quote = false;
    for (char c : trim(s.substr(0, close))) {
      if (c == '\'') in_quote = !in_quote;
      value.push_back(in_quote ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    s.remove_prefix(close);
  }
  if (s.empty() || s.front() != ')') {
    error = "missing ')'";
    return false;
  }
  s.remove_prefix(1);
  out.value = std::move(value);
  return true;
}

}  // namespace

std::optional<Statement> StatementSplitter::line(std::string_view line) {
  ++line_no_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!continuing_) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '*') return std::nullopt;
    start_ = line_no_;
  } else if (skip_blanks_) {
    line = trim(line);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  continuing_ = !line.empty() && (line.back() == '-' || line.back() == '+');
  if (continuing_) {
    skip_blanks_ = line.back() == '+';
    line.remove_suffix(1);
  }
  pending_.append(line);
  if (continuing_) return std::nullopt;
  Statement done{start_, std::string(trim(pending_))};
  pending_.clear();
  return done;
}

std::optional<Statement> StatementSplitter::finish() {
  std::optional<Statement> left;
  if (continuing_ && !trim(pending_).empty()) left = Statement{start_, std::string(trim(pending_))};
  continuing_ = false;
  pending_.clear();
  return left;
}

std::vector<Statement> split_statements(std::string_view script) {
  std::vector<Statement> out;
  StatementSplitter splitter;
  while (!script.empty()) {
    std::size_t nl = script.find('\n');
    if (auto st = splitter.line(script.substr(0, nl))) out.push_back(std::move(*st));
    script.remove_prefix(nl == std::string_view::npos ? script.size() : nl + 1);
  }
  if (auto st = splitter.finish()) out.push_back(std::move(*st));
  return out;
}

bool is_end(const Statement& st) { return upper(st.text) == "END"; }

std::optional<Command> parse_command(std::string_view text, std::string& error) {
  Command cmd;
  Token t;
  if (!next_token(text, t, error)) return std::nullopt;
  cmd.verb = t.keyword;
  static constexpr std::string_view verbs[] = {"DEFINE", "ALTER", "DELETE", "CLEAR", "DISPLAY"};
  if (std::find(std::begin(verbs), std::end(verbs), cmd.verb) == std::end(verbs)) {
    error = "unknown command " + cmd.verb;
    return std::nullopt;
  }
  if (!next_token(text, t, error)) return std::nullopt;
  cmd.object = t.keyword;
  // The queue manager is named by the connection; every other object by its value.
  const bool qmgr = cmd.object == "QMGR";
  // True when QMGR has a value or another object lacks one; an empty name such as QLOCAL('') is
  // refused too.
  if (qmgr == t.value.has_value() || (t.value && t.value->empty())) {
    error = qmgr ? "QMGR takes no name" : "expected an object and its name, as QLOCAL(NAME)";
    return std::nullopt;
  }
  if (t.value) cmd.name = *t.value;
  if (cmd.name.size() > kMaxNameLength) {
    error = "name longer than " + std::to_string(kMaxNameLength) + " characters";
    return std::nullopt;
  }
  struct Object {
    std::string_view name;
    std::string_view verbs;  // those it takes, blank-separated
  };
  static constexpr Object objects[] = {
      {"QLOCAL", "DEFINE ALTER DELETE CLEAR DISPLAY"}, {"QMODEL", "DEFINE ALTER DELETE DISPLAY"},
      {"QUEUE", "DISPLAY"}, {"QSTATUS", "DISPLAY"}, {"QMGR", "ALTER DISPLAY"}, {"CONN", "DISPLAY"}};
  auto known = std::find_if(std::begin(objects), std::end(objects), [&](const Object& o) { return o.name == cmd.object; });
  // The blanks around both strings make the search match whole verbs only.
  if (known == std::end(objects) || (" " + std::string(known->verbs) + " ").find(" " + cmd.verb + " ") == std::string::npos) {
    error = "unknown object " + cmd.object + " for " + cmd.verb;
    return std::nullopt;
  }
  while (!trim(text).empty()) {
    if (!next_token(text, t, error)) return std::nullopt;
    // The remaining text is not blank, so an empty keyword means the token began with '('.
    if (t.keyword.empty()) {
      error = "unexpected text";
      return std::nullopt;
    }
    if (t.value) {
      // Synonyms are already resolved, so DESC('a') DESCR('b') counts as a repeat. Flags are not
      // checked this way and may recur.
      if (!cmd.values.emplace(t.keyword, *t.value).second) {
        error = t.keyword + " given twice";
        return std::nullopt;
      }
    } else {
      cmd.flags.push_back(t.keyword);
    }
  }
  return cmd;
}

}  // namespace vxlink::mqadmin
