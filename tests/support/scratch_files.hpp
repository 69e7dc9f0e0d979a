// Files of a test's scratch directory: whole-file reads and writes, and the daily log.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vxlink::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The daily log file in dir (the only VX*.log there); empty when there is none.
inline std::string daily_log_in(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("VX") && name.ends_with(".log")) return read_file(entry.path());
  }
  return {};
}

}  // namespace vxlink::testing
