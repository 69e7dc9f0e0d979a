#include "mqi/core/client_made.hpp"

#include "mqi/core/names.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vxlink::mqi {

void make_msg_id(MQBYTE (&id)[MQ_MSG_ID_LENGTH]) noexcept {
  static std::atomic<std::uint64_t> counter{0};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t nanos = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  std::uint64_t n = counter.fetch_add(1);
  std::memcpy(id, "VXMQ", 4);
  std::memcpy(id + 4, &nanos, 8);
  std::memcpy(id + 12, &pid, 4);
  std::memcpy(id + 16, &n, 8);
}

bool all_zero(const MQBYTE* bytes, std::size_t count) noexcept {
  return std::all_of(bytes, bytes + count, [](MQBYTE b) { return b == 0; });
}

void stamp_program_and_time(MQCHAR (&program)[28], MQLONG& type, MQCHAR (&date)[8], MQCHAR (&time)[8]) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm utc{};
  gmtime_r(&ts.tv_sec, &utc);
  char date_text[32], time_text[32];
  std::snprintf(date_text, sizeof date_text, "%04d%02d%02d", (utc.tm_year + 1900) % 10000, utc.tm_mon + 1, utc.tm_mday);
  std::snprintf(time_text, sizeof time_text, "%02d%02d%02d%02d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ts.tv_nsec / 10000000));
  std::memcpy(date, date_text, sizeof date);
  std::memcpy(time, time_text, sizeof time);
  static const std::string name = [] {
    std::ifstream in("/proc/self/comm");
    std::string s;
    std::getline(in, s);
    return s;
  }();
  std::memset(program, ' ', sizeof program);
  std::memcpy(program, name.data(), std::min(name.size(), sizeof program));
  type = 6;
}

void fill_put_fields(MQMD& md) { stamp_program_and_time(md.PutApplName, md.PutApplType, md.PutDate, md.PutTime); }

namespace {
thread_local bool keep_context = false;
}

KeptContext::KeptContext() noexcept { keep_context = true; }
KeptContext::~KeptContext() { keep_context = false; }
bool KeptContext::active() noexcept { return keep_context; }

MQMD descriptor_to_store(const MQMD& md, bool persistent, MQLONG default_priority, bool new_msg_id) {
  MQMD stored = md;
  stored.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
  if (stored.Priority == MQPRI_PRIORITY_AS_Q_DEF) stored.Priority = default_priority;
  if (keep_context) {
    if (all_zero(md.MsgId, sizeof md.MsgId)) make_msg_id(stored.MsgId);
    return stored;
  }
  if (new_msg_id || all_zero(md.MsgId, sizeof md.MsgId)) make_msg_id(stored.MsgId);
  fill_put_fields(stored);
  stored.BackoutCount = 0;
  return stored;
}

std::int64_t put_time_ms(const MQMD& md) noexcept { return stamp_time_ms(md.PutDate, md.PutTime); }

std::int64_t stamp_time_ms(const MQCHAR (&date)[8], const MQCHAR (&time)[8]) noexcept {
  // YYYYMMDD then HHMMSSTH: year, month, day, hours, minutes, seconds, hundredths.
  constexpr int kWidths[] = {4, 2, 2, 2, 2, 2, 2};
  char text[sizeof date + sizeof time];
  std::memcpy(text, date, sizeof date);
  std::memcpy(text + sizeof date, time, sizeof time);
  int v[std::size(kWidths)] = {};
  const char* p = text;
  for (std::size_t i = 0; i < std::size(kWidths); ++i)
    for (int k = 0; k < kWidths[i]; ++k, ++p) {
      if (*p < '0' || *p > '9') return 0;
      v[i] = v[i] * 10 + (*p - '0');
    }
  tm t{};
  t.tm_year = v[0] - 1900;
  t.tm_mon = v[1] - 1;
  t.tm_mday = v[2];
  t.tm_hour = v[3];
  t.tm_min = v[4];
  t.tm_sec = v[5];
  time_t seconds = timegm(&t);
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds) * 1000 + v[6] * 10;
}

void return_put_fields(const MQMD& stored, MQMD& md) noexcept {
  std::memcpy(md.MsgId, stored.MsgId, sizeof md.MsgId);
  std::memcpy(md.PutDate, stored.PutDate, sizeof md.PutDate);
  std::memcpy(md.PutTime, stored.PutTime, sizeof md.PutTime);
  std::memcpy(md.PutApplName, stored.PutApplName, sizeof md.PutApplName);
  md.PutApplType = stored.PutApplType;
}

MQLONG dynamic_queue_name(std::string_view pattern, std::string& name) {
  static std::atomic<std::uint32_t> counter{0};
  if (pattern.empty()) pattern = "AMQ.*";
  if (pattern.back() != '*') {
    name = pattern;
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%08X%05X%04X", static_cast<unsigned>(ts.tv_sec),
                  static_cast<unsigned>(getpid()) & 0xFFFFF, counter.fetch_add(1) & 0xFFFF);
    name = pattern.substr(0, pattern.size() - 1);
    name += suffix;
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  }
  return valid_queue_name(name) ? MQRC_NONE : MQRC_OBJECT_NAME_ERROR;
}

}  // namespace vxlink::mqi
