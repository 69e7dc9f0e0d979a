// Alert records: log lines offered by tpLogInfo become "VXMON" records on the alert queue while
// alerts are on, filtered by the alert level.
#include <array>
#include <vector>
#include <string>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier.h"
#include "courier/log.hpp"
#include "courier/monitor.hpp"

namespace vxlink::courier {
namespace {

constexpr char kTag[] = "tpSendAlert";
constexpr std::size_t kTextMax = 80;
constexpr std::array<const char*, 5> kTypeByClass{"ALE", "ALI", "ALW", "ALS", "ALQ"};

// Which classes raise alerts at an alert level; -1 (not configured) lets every class through.
bool alert_level_lets_through(std::int32_t level, std::int32_t msgClass) {
  if (level == -1) return true;
  return level_lets_through(level, msgClass);
}

}  // namespace

std::int32_t send_alert(std::string_view text, std::string_view tag, std::int32_t msgClass,
                        std::int32_t action) noexcept {
  try {
    if (tpConn.settings.alerts[0] == 'N') return tpSUCCESS;
    if (tpConn.monitor.alertInProgress != 0) return tpSUCCESS;
    MarkWhile mark(tpConn.monitor.alertInProgress);
    const std::tm when = local_now();
    // The alert queue opens before the level filter: a queue that cannot be opened is reported
    // for every line, whatever its class.
    if (const std::int32_t opened = open_monitor_queue(kTag, "Alert", OwnLines::quiet); opened != tpSUCCESS)
      return opened;
    if (!alert_level_lets_through(tpConn.settings.alertLevel, msgClass)) return tpSUCCESS;
    std::vector<MonitorField> fields{
        {"MSGTYP", msgClass >= 0 && msgClass < 5 ? kTypeByClass[msgClass] : "ALU"},
        {"LOCATION", std::string(field_view(tpConn.settings.location))},
        {"SERVICE", std::string(tag)},
        {"INTERFACE", "VXMON"},
        {"INTRVERS", "02.00"},
        {"SENDER", std::string(field_view(tpConn.settings.serverName))},
        {"SERVERID", std::string(field_view(tpConn.settings.serverId))},
        {"VENDOR", tpConn.settings.vendor == kVendorBmq ? "BMQ" : "MQS"},
        {"DATE", monitor_date(when)},
        {"TIME", monitor_time(when)},
        {"ACTION", std::to_string(action)},
        {"TEXT", std::string(text.substr(0, kTextMax))},
    };
    if (msgClass == kQueueDepth) fields.push_back({"QUEDEPTH", std::to_string(tpConn.monitor.lastDepth)});
    return send_monitor_record(kTag, "Alert", false, OwnLines::quiet, fields);
  } catch (...) {
    return tpFAILURE;
  }
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t tpSendAlert(const char* text, const char* tag, int32_t msgClass, int32_t action) {
  if (text == nullptr || tag == nullptr) return bad_argument(kTag, "NULL text or tag passed");
  return send_alert(text, tag, msgClass, action);
}
