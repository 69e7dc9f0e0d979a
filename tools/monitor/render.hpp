// A snapshot as the monitor serves it: the Prometheus text format for /metrics, and JSON for the
// page.
#pragma once

#include "sampler.hpp"

#include <string>

namespace vxlink::monitor {

// Metrics in the Prometheus text exposition format (version 0.0.4). What the backend cannot tell
// (the broker: connections, message age, put and get counts) is left out, not reported as 0.
std::string metrics_text(const Snapshot& s);

// {"qmgr", "at", "error", "backend", "queues": [...], "samples": [[t, {queue: depth}]...],
//  "alerts": [...], "statistics": [...], "unreadable"}.
std::string state_json(const Snapshot& s);

}  // namespace vxlink::monitor
