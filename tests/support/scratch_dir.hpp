// The scratch directory of one test: a fresh directory under /tmp, removed with everything in it
// (and the queue-manager store kept beside it) when the test is done. A test that runs the
// libraries in its own process also enters it: the working directory, and the directory of the
// transport's initialization and log files and of the store, until the scratch directory goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vxlink::testing {

class ScratchDir {
 public:
  // Makes /tmp/<prefix>.XXXXXX; path() is empty when that failed.
  explicit ScratchDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string(prefix) + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    if (transport_) {
      for (const char* name : {"TPINITFILEDIR", "TPLOGFILEDIR", "TPINITFILENAME", "MQI_STORE_DIR"}) unsetenv(name);
    }
    std::error_code ignored;
    if (!path_.empty()) {
      std::filesystem::remove_all(path_, ignored);
      std::filesystem::remove_all(store(), ignored);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Where the test's queue managers live: beside the directory, which some tests sweep.
  std::filesystem::path store() const { return path_.parent_path() / (path_.filename().string() + ".store"); }

  // Makes it the working directory until it goes.
  void enter() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  // Points the transport at it for its initialization and log files (the directory followed by
  // dirSuffix) and the client at store(); no other initialization file name is asked for.
  void point_transport_here(std::string_view dirSuffix = "") {
    transport_ = true;
    const std::string dir = path_.string() + std::string(dirSuffix);
    setenv("TPINITFILEDIR", dir.c_str(), 1);
    setenv("TPLOGFILEDIR", dir.c_str(), 1);
    unsetenv("TPINITFILENAME");
    setenv("MQI_STORE_DIR", store().c_str(), 1);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool transport_ = false;
};

}  // namespace vxlink::testing
