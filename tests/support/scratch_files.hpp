// Files of a test's scratch directory: whole-file reads and writes, the daily log and its entries.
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

// The bytes of one log entry after its time stamp, as the transport's log writes them.
inline std::string log_entry(std::string_view tag, std::string_view letters, std::string_view text) {
  std::string padded(tag.substr(0, 15));
  padded.insert(0, 15 - padded.size(), ' ');
  return "]:[" + padded + "]-" + std::string(letters) + "\n\t[" + std::string(text) + "]";
}

}  // namespace vxlink::testing
