// A snapshot as the monitor serves it: the Prometheus text format for /metrics, and JSON for the
// page.
#pragma once

#include "tools/monitor/sampler.hpp"

#include <string>
#include <string_view>

namespace vxlink::monitor {

// Metrics in the Prometheus text exposition format (version 0.0.4). What the backend cannot tell
// (the broker: connections, message age, put and get counts) is left out, not reported as 0.
// `version` is the monitor's own, for vxlink_monitor_build_info.
std::string metrics_text(const Snapshot& s, std::string_view version);

// The queue manager's health as /healthz answers it: 200 and "ok" while the last sample reached a
// running queue manager, else 503 and why (no sample yet, the failure, the store).
struct Health {
  int status = 503;
  std::string text;
};
Health health(const Snapshot& s);

// {"qmgr", "at", "error", "location", "queues": [...], "samples": [[t, {queue: depth}]...],
//  "alerts": [...], "statistics": [...], "records_at", "unreadable"}. Texts are UTF-8 as sent.
std::string state_json(const Snapshot& s);

}  // namespace vxlink::monitor
