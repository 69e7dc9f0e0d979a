/*
 * Formats log entries and appends them to the file held in the connection record, falling back to
 * stdout when none is open. log_f and log_info drop entries by level and may also send an alert;
 * write_f and write_log skip both steps, and all four end in write_log. That function puts a
 * banner before the first entry after line_count was reset. open_log hands the record a file only
 * after checking it, and close_log takes it back.
 */
#include "courier/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier.h"
#include "courier/files.hpp"
#include "courier/monitor.hpp"

namespace vxlink::courier {
namespace {

// Entries written since the log file was last (re)opened; 0 means the next entry gets a banner.
std::int32_t line_count = 0;

// The message class is the position in this string, as the action is in the next one: class 2
// prints W, action 2 prints N.
constexpr std::string_view kClassLetters = "EIWSQ";
constexpr std::string_view kActionLetters = "ACNSCCCCCCCC";
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Class and action arrive unchecked from the public functions, so a number outside the table
// prints as "?" instead of reading past it.
char letter(std::string_view letters, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < letters.size() ? letters[index] : '?';
}

template <std::size_t N>
const char* name_of(const char* const (&names)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : "???";
}

// Formats in two passes, the first only to measure. Each pass uses up its argument list, hence the
// copy. An empty result and a formatting error both give an empty string.
std::string vtext(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // One byte more than the text, for the terminator vsnprintf writes; the resize below drops it
  // again.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void put(std::FILE* file, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file); }

bool alerts_wanted() { return tpConn.settings.alerts[0] == 'Y' && tpConn.queueOpened == 1; }

}  // namespace

// localtime_r fills the caller's own struct, where localtime would share one static buffer.
std::tm local_now() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  return when;
}

// Always 19 characters for a valid date, the width the entry and banner formats expect: the day is
// padded to three columns, as in "Mon Jan  5 09:03:07".
std::string log_time_text(const std::tm& when) {
  return text_f("%s %s%3d %02d:%02d:%02d", name_of(kWeekdays, when.tm_wday), name_of(kMonths, when.tm_mon),
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
}

// Keeps a text from breaking up the entry layout: control bytes other than tab become \x and two
// hex digits, so an inner line feed prints as \x0a. Line feeds at the very start or end survive
// only when keepEdgeLineEnds is set. Bytes from 0x80 up pass unchanged, which leaves UTF-8 intact.
std::string printable_text(std::string_view text, bool keepEdgeLineEnds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool edgeLineEnd = keepEdgeLineEnds && c == '\n' && (i == 0 || i + 1 == text.size());
    if ((c >= 0x20 && c != 0x7F) || c == '\t' || edgeLineEnd) {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

// An entry starts with a line feed and ends without one, so the last line of the log stays open
// until the next entry. The tag is cut or left-padded to 15 characters; the text is appended
// outside the format and may have any length.
std::string log_entry_text(const std::tm& when, std::string_view tag, std::int32_t msgClass,
                           std::int32_t action, std::string_view text, TextFrom from) {
  const std::string time = log_time_text(when);
  return text_f("\n[%19.19s]:[%15.15s]-%c:%c\n\t[", time.c_str(), printable_text(tag, false).c_str(),
                letter(kClassLetters, msgClass), letter(kActionLetters, action))
         + printable_text(text, from == TextFrom::library) + "]";
}

std::string log_banner_text(const std::tm& when) {
  const std::string time = log_time_text(when);
  return text_f(
      "\n+------------------------------------------------+"
      "\n|               Courierline Startup             |"
      "\n|               %19.19s              |"
      "\n+------------------------------------------------+",
      time.c_str());
}

// tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 gives VX03052024.log.
std::string daily_log_name(const std::tm& when) {
  return text_f("VX%2.2d%2.2d%4.4d.log", when.tm_mon + 1, when.tm_mday, when.tm_year + 1900);
}

// Any level other than -1, 0 and 1 passes everything, including out-of-range ones such as 7 or -5.
bool level_lets_through(std::int32_t level, std::int32_t msgClass) noexcept {
  switch (level) {
    case -1:
    case 0: return msgClass == kError || msgClass == kState || msgClass == kQueueDepth;
    case 1: return msgClass != kInfo;
    default: return true;
  }
}

std::string text_f(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string out = vtext(format, args);
  va_end(args);
  return out;
}

std::int32_t write_log(std::string_view tag, std::int32_t msgClass, std::int32_t action, std::string_view text,
                       TextFrom from) noexcept {
  try {
    const std::tm when = local_now();
    // Shares one time between the banner, the stdout notice and the entry itself.
    auto write_entry = [&when](std::string_view t, std::int32_t c, std::int32_t a, std::string_view x, TextFrom f) {
      if (line_count <= 0) put(tpConn.log.logFile, log_banner_text(when));
      put(tpConn.log.logFile, log_entry_text(when, t, c, a, x, f));
      ++line_count;
    };
    // stdout stays in the record from here on, so the notice appears once, until close_log clears
    // the pointer.
    if (tpConn.log.logFile == nullptr) {
      tpConn.log.logFile = stdout;
      write_entry("tpWriteLogInfo", kWarning, 1, "Log File NOT set, all output to stdout", TextFrom::library);
    }
    write_entry(tag, msgClass, action, text, from);
    // Hands each entry to the system at once, so it is not left in the stdio buffer if the process
    // dies.
    std::fflush(tpConn.log.logFile);
  } catch (...) {
    // Logging never fails towards the caller; an entry that cannot be formatted is lost.
  }
  return tpSUCCESS;
}

std::int32_t log_info(std::string_view tag, std::int32_t msgClass, std::int32_t action, std::string_view text,
                      TextFrom from) noexcept {
  std::int32_t status = tpSUCCESS;
  if (level_lets_through(tpConn.log.logLevel, msgClass)) status = write_log(tag, msgClass, action, text, from);
  // The level does not hold back alerts: an entry filtered out above is still sent. When an alert
  // is sent, its status replaces that of the log.
  if (alerts_wanted()) return send_alert(text, tag, msgClass, action);
  return status;
}

namespace {

// The text is formatted before the level is looked at, since log_info may need it for an alert
// even when nothing is logged. The callers keep the va_start and va_end pair.
std::int32_t log_formatted(bool filtered, const char* tag, std::int32_t msgClass, std::int32_t action,
                           const char* format, std::va_list args) noexcept {
  try {
    const std::string text = vtext(format, args);
    return filtered ? log_info(tag, msgClass, action, text) : write_log(tag, msgClass, action, text);
  } catch (...) {
    return tpSUCCESS;
  }
}

}  // namespace

std::int32_t log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  const std::int32_t status = log_formatted(true, tag, msgClass, action, format, args);
  va_end(args);
  return status;
}

std::int32_t write_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept {
  std::va_list args;
  va_start(args, format);
  const std::int32_t status = log_formatted(false, tag, msgClass, action, format, args);
  va_end(args);
  return status;
}

// The old log is closed first, so after a failure the record holds no file and the next entry goes
// to stdout.
std::int32_t open_log() noexcept {
  close_log();
  line_count = 0;
  std::FILE* file = nullptr;
  const std::int32_t status =
      open_file(field_view(tpConn.log.logFileDir), field_view(tpConn.log.logFileName), SI_APPEND, file);
  if (status != tpSUCCESS || file == nullptr) return tpOPENFAIL;
  // A daily log planted by someone else in a shared directory (theirs, or a hard link to a file
  // they can read) would hand them every line: only this user's own file of one link is used.
  struct stat st {};
  const char* why = ::fstat(::fileno(file), &st) != 0 ? "cannot be examined"
                    : st.st_uid != ::geteuid()         ? "belongs to another user"
                    : st.st_nlink != 1                 ? "has more than one link"
                                                       : nullptr;
  if (why != nullptr) {
    // Goes to stderr because the record has no log file at this point, and write_log would adopt
    // stdout as the log. The views are printed with an explicit length, as they need not end in a
    // terminator.
    std::fprintf(stderr, "courier: log file %.*s%.*s not used: it %s\n",
                 static_cast<int>(field_view(tpConn.log.logFileDir).size()), field_view(tpConn.log.logFileDir).data(),
                 static_cast<int>(field_view(tpConn.log.logFileName).size()), field_view(tpConn.log.logFileName).data(),
                 why);
    close_file(file);
    return tpOPENFAIL;
  }
  // Until here the file belongs to this function; from here on close_log is responsible for it.
  tpConn.log.logFile = file;
  return tpSUCCESS;
}

// stdout is flushed but not closed, as the rest of the process may still use it. Clearing the
// pointer makes a second call harmless.
void close_log() noexcept {
  if (tpConn.log.logFile != nullptr && tpConn.log.logFile != stdout) close_file(tpConn.log.logFile);
  if (tpConn.log.logFile == stdout) std::fflush(stdout);
  tpConn.log.logFile = nullptr;
}

// Entries that pass level 0, and those of write_log, are still written afterwards, to stdout.
void stop_log() noexcept {
  tpConn.log.logLevel = 0;
  close_log();
}

void reset_line_count() noexcept { line_count = 0; }

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpLogInfo(const char* text, const char* tag, int32_t msgClass, int32_t action,
                                         int32_t, int32_t, int32_t) {
  // Must come before the calls below, which build string_views from both pointers. The refusal
  // goes through write_log, so it is recorded at any level and raises no alert.
  if (text == nullptr || tag == nullptr) {
    write_log("tpLogInfo", kError, 0, "NULL text or tag passed");
    return tpBADPARAM;
  }
  return log_info(tag, msgClass, action, text, TextFrom::caller);
}

extern "C" COURIER_API int32_t tpWriteLogInfo(const char* text, const char* tag, int32_t msgClass, int32_t action) {
  if (text == nullptr || tag == nullptr) {
    write_log("tpWriteLogInfo", kError, 0, "NULL text or tag passed");
    return tpBADPARAM;
  }
  // TextFrom::caller has line feeds at the edges of the text escaped too, unlike the library's own
  // entries.
  return write_log(tag, msgClass, action, text, TextFrom::caller);
}

extern "C" COURIER_API int32_t tpStartLog(int32_t level) {
  // A refused level leaves the current one in force.
  if (level < 0 || level > 2) {
    log_f("tpStartLog", kError, 1, "Invalid value:[%d] selected for Logging Level - ignored", level);
    return tpBADPARAM;
  }
  // Stored before the entry below, which is therefore filtered by the new level and shows only
  // when that is 2.
  tpConn.log.logLevel = level;
  log_f("tpStartLog", kInfo, 1, "Logging Level set to:[%d]", level);
  return tpSUCCESS;
}

extern "C" COURIER_API int32_t tpStopLog(void) {
  stop_log();
  return tpSUCCESS;
}
