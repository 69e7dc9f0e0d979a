// tpReadInit: the transport's initialization file, section by section, each setting taking effect
// in the connection record the moment its line is read.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier/files.hpp"
#include "courier/header.hpp"
#include "courier/init.hpp"
#include "courier/init_parse.hpp"
#include "mqi.h"
#include "common/prefix.hpp"

namespace vxlink::courier {
namespace {

constexpr const char* kTag = "tpReadInit";

struct Section;

// The state of one read of the file.
struct Reader {
  int errors = 0;
  int queues = 0;  // queue entries so far; entry n fills slot n
  const Section* section = nullptr;
  std::string sectionText;
  std::optional<std::string> alerts;  // taken over only when the whole file was read cleanly
};

using Apply = void (*)(Reader&, const std::string& value);

// A key either has a handler of its own, or sets an int32 member of the record to 1 or 0 for a
// "Y" value (isFlag) or else to the value's leading number, and logs said + value + "]".
struct Key {
  std::string_view word;
  Apply apply = nullptr;
  bool keepsCase = false;  // paths and file names must name what exists on a case-sensitive system
  std::int32_t Settings::*member = nullptr;
  bool isFlag = false;
  std::string_view said = {};
};

// A section: its keys, and how an unknown key is reported (head + token, or value, + tail, with
// its class).
// A section of the file and the line for a key it does not know: unknownHead, the key (and its
// value when unknownShowsValue), unknownTail.
struct Section {
  std::string_view word;
  std::span<const Key> keys;
  std::string_view unknownHead = "Invalid Item:[";
  std::string_view unknownTail;
  std::int32_t unknownClass;
  bool unknownShowsValue = false;
};

bool yes(const std::string& value) { return begins_with(value, "Y"); }

// Names that address something (queues, directories, files, the header version) are refused when
// they do not fit: a cut name would address something else. `longest` is what the name may hold
// where it is used (a queue manager's or a queue's name), when that is less than the field.
template <std::size_t N>
bool store_name(Reader& r, char (&field)[N], const std::string& value, const char* key, std::size_t longest = N - 1) {
  longest = std::min(longest, N - 1);
  if (value.size() <= longest) {
    copy_bounded(field, value);
    return true;
  }
  log_f(kTag, kError, 1, "Value of %s longer than %zu characters refused:[%s]", key, longest, value.c_str());
  ++r.errors;
  return false;
}

// Descriptive labels are cut to their width, with a warning.
template <std::size_t N>
void store_label(char (&field)[N], const std::string& value, const char* key) {
  if (copy_bounded(field, value) < value.size())
    log_f(kTag, kWarning, 1, "Value of %s cut to %zu characters:[%s]", key, N - 1, field);
}

void add_queue(Reader& r, const std::string& name, std::int32_t slotType, const char* label) {
  if (r.queues + 1 >= kQueueSlots) {
    log_f(kTag, kError, 1, "Queue table full, %s:[%s] refused (at most %d queues)", label, name.c_str(),
          kQueueSlots - 1);
    ++r.errors;
    return;
  }
  QueueSlot& slot = tpConn.InfoMQS.queues[r.queues + 1];
  if (!store_name(r, slot.name, name, label)) return;
  slot.slotType = slotType;
  ++r.queues;
  log_f(kTag, kInfo, 1, "%s[%d] set to:[%s]", label, r.queues, slot.name);
  if (r.queues == kAlertQueueSlot)
    log_f(kTag, kWarning, 1, "%s[%d]:[%s] shares slot %d with the alert queue %s", label, r.queues, slot.name,
          kAlertQueueSlot, kAlertQueueName);
}

void vendor(Reader& r, const std::string& v) {
  if (begins_with(v, "BMQ")) {
    tpConn.settings.vendor = kVendorBmq;
    log_f(kTag, kInfo, 1, "Transport Vendor set:[BMQ]");
  } else if (begins_with(v, "MQS")) {
    tpConn.settings.vendor = kVendorMqs;
    log_f(kTag, kInfo, 1, "Transport Vendor set:[MQS]");
  } else {
    log_f(kTag, kWarning, 1, "Invalid Vendor code:[%s]", v.c_str());
    ++r.errors;
  }
}

void qmgr(Reader& r, const std::string& v) {
  if (store_name(r, tpConn.settings.qmgrName, v, "QMGR", MQ_Q_MGR_NAME_LENGTH))
    log_f(kTag, kInfo, 1, "QMGR set:[%s]", tpConn.settings.qmgrName);
}
void remote_qmgr(Reader&, const std::string& v) { log_f(kTag, kInfo, 1, "QMGR set:[%s]", v.c_str()); }
void local_queue(Reader& r, const std::string& v) { add_queue(r, v, kSlotLocal, "LOCAL_QUEUE"); }
void primary_queue(Reader& r, const std::string& v) { add_queue(r, v, kSlotPrimary, "PRIMARY_QUEUE"); }
void remote_queue(Reader& r, const std::string& v) { add_queue(r, v, kSlotRemote, "REMOTE_QUEUE"); }

void log_path(Reader& r, const std::string& v) {
  const std::string dir = v.ends_with('/') ? v : v + '/';
  if (store_name(r, tpConn.log.logFileDir, dir, "LOGPATH"))
    log_f(kTag, kInfo, 1, "LOGPATH set to:[%s]", tpConn.log.logFileDir);
}
void log_name(Reader& r, const std::string& v) {
  if (store_name(r, tpConn.log.logFileName, v, "LOGNAME"))
    log_f(kTag, kInfo, 1, "LOGNAME set to:[%s]", tpConn.log.logFileName);
}
void log_level(Reader& r, const std::string& v) {
  // Stored even when out of range, so that the warning below is written at the new level.
  tpConn.log.logLevel = leading_number(v);
  if (tpConn.log.logLevel < 0 || tpConn.log.logLevel > 2) {
    log_f(kTag, kWarning, 1, "Invalid LOGLEVEL:[%s]", v.c_str());
    ++r.errors;
  }
}

void vx_version(Reader& r, const std::string& v) {
  if (store_header_text(tpConn.next.outHeader.vxVersion, v)) {
    log_f(kTag, kInfo, 1, "vxVersion set to:[%s]", v.c_str());
    return;
  }
  log_f(kTag, kError, 1, "Value of VXVERSION longer than %zu characters refused:[%s]",
        sizeof tpConn.next.outHeader.vxVersion, v.c_str());
  ++r.errors;
}

void registered(Reader&, const std::string& v) {
  copy_bounded(tpConn.settings.registered, v);
  log_f(kTag, kInfo, 1, "Registered set:[%s]", v.c_str());
}
void alerts(Reader& r, const std::string& v) {
  r.alerts = v;
  log_f(kTag, kInfo, 1, "Alerts set:[%s]", v.c_str());
}
void alert_level(Reader& r, const std::string& v) {
  tpConn.settings.alertLevel = leading_number(v);
  log_f(kTag, kInfo, 1, "Alert Level is set to:[%d]", tpConn.settings.alertLevel);
  if (tpConn.settings.alertLevel < 0 || tpConn.settings.alertLevel > 2) {
    log_f(kTag, kError, 1, "Invalid Alert LOGLEVEL:[%s]", v.c_str());
    ++r.errors;
  }
}
void alert_queue(Reader& r, const std::string& v) {
  if (store_name(r, tpConn.settings.alertQueueName, v, "ALERTQUE", MQ_Q_NAME_LENGTH))
    log_f(kTag, kInfo, 1, "Alert Que Name set:[%s]", tpConn.settings.alertQueueName);
}

void location(Reader&, const std::string& v) {
  store_label(tpConn.settings.location, v, "LOCATION");
  log_f(kTag, kInfo, 1, "Location set:[%s]", tpConn.settings.location);
}
void server_id(Reader&, const std::string& v) {
  store_label(tpConn.settings.serverId, v, "SERVERID");
  log_f(kTag, kInfo, 1, "Server Id set:[%s]", tpConn.settings.serverId);
}
void server_name(Reader&, const std::string& v) {
  store_label(tpConn.settings.serverName, v, "SERVERNAME");
  log_f(kTag, kInfo, 1, "Server Name set:[%s]", tpConn.settings.serverName);
}

void mon_queue(Reader&, const std::string& v) {
  copy_bounded(tpConn.settings.monitorQueues, v);  // only the first letter counts
  log_f(kTag, kInfo, 1, "MONQUE set:[%s]", v.c_str());
}
// Keys are tried in the order listed; a key matches when the token begins with its word.
constexpr Key kVendorKeys[] = {{"VENDOR", vendor}};
constexpr Key kLocalKeys[] = {{"QMGR", qmgr}, {"QUEUE", local_queue}, {"PRIMQUEUE", primary_queue}};
constexpr Key kRemoteKeys[] = {{"QMGR", remote_qmgr}, {"QUEUE", remote_queue}};
constexpr Key kLoggingKeys[] = {
    {"LOGPATH", log_path, true}, {"LOGNAME", log_name, true}, {"LOGLEVEL", log_level}};
constexpr Key kVersionKeys[] = {{"VXVERSION", vx_version}};
constexpr Key kMonitorFlagKeys[] = {
    {"REGISTERED", registered}, {"ALERTS", alerts}, {"LOGLEVEL", alert_level}, {"ALERTQUE", alert_queue}};
constexpr Key kMonitorDataKeys[] = {{"LOCATION", location}, {"SERVERID", server_id}, {"SERVERNAME", server_name}};
constexpr Key kQueueMonitorKeys[] = {
    {"MONQUE", mon_queue},
    {.word = "THRESHOLD", .member = &Settings::threshold, .said = "Queue Threshold set:["},
    {.word = "QUEPOLLINCR", .member = &Settings::quePollIncrement, .said = "Que Polling Increment set:["},
};
constexpr Key kStatisticsKeys[] = {
    {.word = "SENDSTATS", .member = &Settings::sendStats, .isFlag = true, .said = "Send Statistics set:["},
    {.word = "RCVSTATS", .member = &Settings::receiveStats, .isFlag = true, .said = "Receive Statistics set: ["},
    {.word = "GUARANTEED", .member = &Settings::guaranteedStats, .isFlag = true,
     .said = "Guaranteed statistic message set: ["},
    {.word = "INCREMENT", .member = &Settings::statsIncrement, .said = "Statistics increment set:["},
    {.word = "RETSTATUS", .member = &Settings::returnStatsStatus, .isFlag = true, .said = "Return Stat Status set:["},
};

constexpr Section kSections[] = {
    {.word = "VENDOR", .keys = kVendorKeys, .unknownTail = "]", .unknownClass = kWarning},
    {.word = "LOCAL_QUEUES", .keys = kLocalKeys,
     .unknownTail = "] for Section:[LOCAL_QUEUES]", .unknownClass = kWarning},
    {.word = "REMOTE_QUEUES", .keys = kRemoteKeys,
     .unknownTail = "] for Section:[REMOTE_QUEUES]", .unknownClass = kWarning},
    {.word = "LOGGING", .keys = kLoggingKeys, .unknownTail = "] for Section:[LOGGING]", .unknownClass = kError},
    {.word = "VERSION", .keys = kVersionKeys,
     .unknownHead = "Invalid entry:[", .unknownTail = "] found in SECTION_VERSION", .unknownClass = kWarning,
     .unknownShowsValue = true},
    {.word = "MONITORFLAGS", .keys = kMonitorFlagKeys,
     .unknownTail = "] for Section:[MONITORFLAGS]", .unknownClass = kWarning},
    {.word = "MONITORDATA", .keys = kMonitorDataKeys,
     .unknownTail = "] for Section:[MONITORDATA]", .unknownClass = kError},
    {.word = "QUEMON", .keys = kQueueMonitorKeys, .unknownTail = "] for Section:[QUEMON]", .unknownClass = kError},
    {.word = "STATISTICS", .keys = kStatisticsKeys,
     .unknownTail = "] for Section:[STATISTICS]", .unknownClass = kError},
};

void enter_section(Reader& r, std::string name) {
  log_f(kTag, kInfo, 1, "Found:Section:[%s]", name.c_str());
  const Section* section = match_prefix_row(name, std::span<const Section>(kSections));
  r.sectionText = std::move(name);
  if (section == nullptr) {
    log_f(kTag, kWarning, 1, "Invalid Section:[%s]", r.sectionText.c_str());
    ++r.errors;
    return;
  }
  r.section = section;
  if (section->word == "LOCAL_QUEUES") write_f(kTag, kInfo, 1, "Section %s found", r.sectionText.c_str());
}

// Returns false on a fatal error: an item before any recognised section.
bool apply_item(Reader& r, const ParsedLine& line) {
  const std::string token = to_upper(line.name);
  const Key* key = r.section ? match_prefix_row(token, r.section->keys) : nullptr;
  const std::string value = key && key->keepsCase ? std::string(line.value) : to_upper(line.value);
  log_f(kTag, kInfo, 1, "Found:Data Section:[%s] Token:[%s] Value:[%s]", r.sectionText.c_str(), token.c_str(),
        value.c_str());
  if (r.section == nullptr) {
    log_f(kTag, kError, 0, "Invalid Section:[%d]", 0);
    return false;
  }
  if (key == nullptr) {
    const Section& s = *r.section;
    log_info(kTag, s.unknownClass, 1,
             std::string(s.unknownHead) + (s.unknownShowsValue ? value : token) + std::string(s.unknownTail));
    ++r.errors;
    return true;
  }
  if (key->apply != nullptr) {
    key->apply(r, value);
  } else {
    tpConn.settings.*key->member = key->isFlag ? yes(value) : leading_number(value);
    log_info(kTag, kInfo, 1, std::string(key->said) + value + "]");
  }
  return true;
}

// Returns false on a fatal error.
bool apply_line(Reader& r, std::string_view text) {
  const ParsedLine line = parse_logged(text);
  switch (line.kind) {
    case LineKind::section: enter_section(r, to_upper(line.name)); return true;
    case LineKind::item: return apply_item(r, line);
    case LineKind::blank: log_f(kTag, kInfo, 1, "Found:COMMENT"); return true;
    default: log_info("ReadInit", kError, 0, "Detected:Parse Error"); return false;
  }
}

// After a piece of a line without its line end: consumes the rest of the physical line and tells
// whether it held more than a line end.
bool rest_of_line_discarded(std::FILE* file) {
  bool discarded = false;
  for (int c = std::getc(file); c != EOF && c != '\n'; c = std::getc(file))
    if (c != '\r') discarded = true;
  return discarded;
}

std::int32_t read_init() {
  const std::string_view dir = field_view(tpConn.settings.initFileDir);
  const std::string_view name = field_view(tpConn.settings.initFileName);
  write_f(kTag, kInfo, 1, "TP Init File Name:[%s%s]", tpConn.settings.initFileDir, tpConn.settings.initFileName);
  std::FILE* file = nullptr;
  if (open_file(dir, name, SI_READ, file) != tpSUCCESS || file == nullptr) {
    log_f(kTag, kError, 0, "Failed to Open Init File:[%s%s] for READ", tpConn.settings.initFileDir,
          tpConn.settings.initFileName);
    return tpOPENFAIL;
  }
  tpConn.settings.initFile = file;
  Reader r;
  std::array<char, TP_LINE_SIZE> buffer;
  bool fatal = false;
  int number = 0;
  while (!fatal) {
    const auto n = read_line(file, buffer);
    if (!n) break;
    ++number;
    const std::string_view line(buffer.data(), *n);
    if (*n == buffer.size() - 1 && !line.ends_with('\n') && rest_of_line_discarded(file)) {
      log_f(kTag, kError, 1, "Line %d longer than %zu characters refused", number, buffer.size() - 1);
      ++r.errors;
    } else if (line.find('\0') != std::string_view::npos) {
      log_f(kTag, kError, 1, "Line %d holds a NUL byte, refused", number);
      ++r.errors;
    } else {
      fatal = !apply_line(r, line);
    }
  }
  close_file(file);
  tpConn.settings.initFile = nullptr;
  if (fatal || r.errors > 0) return tpFAILURE;
  if (r.alerts) copy_bounded(tpConn.settings.alerts, *r.alerts);
  return tpSUCCESS;
}

}  // namespace

std::int32_t read_init_file() noexcept { return guarded(kTag, read_init); }

}  // namespace vxlink::courier

extern "C" COURIER_API int32_t tpReadInit(void) { return vxlink::courier::read_init_file(); }
