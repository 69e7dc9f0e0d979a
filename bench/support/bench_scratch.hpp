// The scratch places of the benchmarks: a fresh store directory of the embedded queue manager on a
// real disk, and a queue manager made there with the built mqadmin.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace vxlink::bench {

// A fresh directory under MQI_BENCH_DIR (default /var/tmp), removed with everything in it at the
// end, whose `store_subdir` (the directory itself when empty) is made the embedded queue manager's
// store (MQI_STORE_DIR, MQI_SERVER unset).
class ScratchStore {
 public:
  explicit ScratchStore(std::string_view prefix, std::string_view store_subdir = {}) {
    const char* base = std::getenv("MQI_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    const std::string store = store_subdir.empty() ? dir_ : dir_ + "/" + std::string(store_subdir);
    setenv("MQI_STORE_DIR", store.c_str(), 1);
    unsetenv("MQI_SERVER");
  }
  ~ScratchStore() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Creates queue manager `qmgr` with the mqadmin program at `mqadmin` and runs each MQSC file of
// `scripts` on it. Returns false, after a line on standard error, when a step fails.
inline bool make_qmgr_with_mqadmin(const std::string& mqadmin, const std::string& qmgr,
                                   std::initializer_list<std::string> scripts) {
  bool ok = std::system((mqadmin + " create " + qmgr + " >/dev/null").c_str()) == 0;
  for (const std::string& script : scripts)
    ok = ok && std::system((mqadmin + " run " + qmgr + " " + script + " >/dev/null").c_str()) == 0;
  if (!ok) std::fprintf(stderr, "could not create the queue manager %s\n", qmgr.c_str());
  return ok;
}

}  // namespace vxlink::bench
