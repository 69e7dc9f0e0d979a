// A scratch directory of the fuzz target's own, for the files it writes.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace vxlink::fuzz
