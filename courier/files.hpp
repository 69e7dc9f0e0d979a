// File services shared by the log, the initialization reader and the exported si* functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace vxlink::courier {

// Opens directory + name in one of the SI_* modes (any other mode appends). Only a regular file
// is opened; a mode that writes does not follow a symbolic link and creates the file 0640.
// Returns tpSUCCESS, tpFILEFAIL (file set to null), or tpBADPARAM for an over-long directory or
// name. Empty directory and name open nothing and leave file as it was.
std::int32_t open_file(std::string_view directory, std::string_view name, std::int32_t mode,
                       std::FILE*& file) noexcept;

// Reads one line, its line end included, of at most buffer.size() - 1 bytes, and terminates it.
// Returns the number of bytes read, which counts NUL bytes inside the line too; nullopt at end of
// file or on a read error.
std::optional<std::size_t> read_line(std::FILE* file, std::span<char> buffer) noexcept;

// Flushes and closes: 0 when clean, -1 otherwise.
std::int32_t close_file(std::FILE* file) noexcept;

}  // namespace vxlink::courier
