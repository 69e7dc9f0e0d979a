// What the interface targets share: a scratch directory of their own for the files they write,
// and a transport record whose log goes nowhere, cleared before each input.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bounded.hpp"
#include "conn_record.hpp"

namespace vxlink::fuzz {

// The directory, ending with "/", made once per process and removed when it exits.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/vxlink-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) __builtin_trap();
    return std::string(pattern) + "/";
  }();
  // Registered after dir is made, so that it runs before dir is destroyed.
  static const int removal = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  (void)removal;
  return dir;
}

inline void write_scratch(const std::string& name, std::string_view bytes) {
  std::ofstream(scratch_dir() + name, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// A fresh transport record: defaults zero, the log written to /dev/null at the highest level so
// that every log line is formatted.
inline void fresh_transport() {
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  courier::tpConn = courier::ConnRecord{};
  courier::tpConn.logFile = nowhere;
  courier::tpConn.logLevel = 2;
}

// True when a fixed-width text member holds its terminator.
template <std::size_t N>
bool terminated(const char (&member)[N]) {
  return field_view(member).size() < N;
}

}  // namespace vxlink::fuzz
