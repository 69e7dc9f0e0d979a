// Log lines of the limit interface, written through the transport's log, and the boundary that
// keeps exceptions inside.
#pragma once

#include "interface/interface_log.hpp"

namespace vxlink::creditgate {
using namespace vxlink::interfaces;
}  // namespace vxlink::creditgate
