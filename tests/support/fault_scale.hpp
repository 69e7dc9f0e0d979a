// How many kills, rounds or crash points a fault test runs: its count for a full run, times
// MQI_FAULT_SCALE (1 when unset), never fewer than `least`, so a short run still meets every fault.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vxlink::testing {

inline int fault_scaled(int n, int least = 1) {
  const char* s = std::getenv("MQI_FAULT_SCALE");
  const double scale = s ? std::atof(s) : 1.0;
  return std::max(least, static_cast<int>(std::lround(n * scale)));
}

}  // namespace vxlink::testing
