// What the interface targets share: a scratch directory of their own for the files they write,
// and a transport record whose log goes nowhere, cleared before each input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/bounded.hpp"
#include "tests/fuzz/scratch_dir.hpp"
#include "courier/conn_record.hpp"

namespace vxlink::fuzz {

inline void write_scratch(const std::string& name, std::string_view bytes) {
  std::ofstream(scratch_dir() + name, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// A fresh transport record: defaults zero, the log written to /dev/null at the highest level so
// that every log line is formatted.
inline void fresh_transport() {
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  courier::tpConn = courier::ConnRecord{};
  courier::tpConn.log.logFile = nowhere;
  courier::tpConn.log.logLevel = 2;
}

// True when a fixed-width text member holds its terminator.
template <std::size_t N>
bool terminated(const char (&member)[N]) {
  return field_view(member).size() < N;
}

}  // namespace vxlink::fuzz
