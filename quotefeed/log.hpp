// Log lines of the FX-rate interface, written through the transport's log.
#pragma once

#include "interface/interface_log.hpp"

namespace vxlink::quotefeed {
using namespace vxlink::interfaces;
}  // namespace vxlink::quotefeed
