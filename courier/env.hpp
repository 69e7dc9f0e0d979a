// Where the initialization and log files are: environment variables, or the working directory.
#pragma once

#include <cstdint>
#include <span>

#include "courier.h"

namespace vxlink::courier {

// siGetFileEnv and siGetPathEnv on a name that is not NULL and a buffer of their width.
std::int32_t file_env(const char* name, std::span<char, TP_FILE_NAME_SIZE> out) noexcept;
std::int32_t path_env(const char* name, std::span<char, TP_PATH_SIZE> out) noexcept;

}  // namespace vxlink::courier
