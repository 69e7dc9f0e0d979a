// The transport's initialization file, read into the settings of the connection record.
#pragma once

#include <cstdint>

namespace vxlink::courier {

// Reads the file the settings name, each setting taking effect the moment its line is read.
// Returns as tpReadInit.
std::int32_t read_init_file() noexcept;

}  // namespace vxlink::courier
