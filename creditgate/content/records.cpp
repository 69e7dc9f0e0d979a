/*
 * Defines the one set of records that the parsers fill and the formats read.
 */
#include "creditgate/content/records.hpp"

namespace vxlink::creditgate {

Records records{};

}  // namespace vxlink::creditgate
