// The queue managers of the benchmarks: a fresh store directory of the embedded queue manager on a
// real disk, and queues defined deep enough for any run, on either backend.
#pragma once

#include "core/backend.hpp"
#include "core/registry.hpp"

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace vxlink::bench {

// A fresh directory under MQI_BENCH_DIR (default /var/tmp), made the embedded queue manager's
// store (MQI_STORE_DIR, MQI_SERVER unset) and removed with everything in it at the end.
class ScratchStore {
 public:
  explicit ScratchStore(std::string_view prefix) {
    const char* base = std::getenv("MQI_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    setenv("MQI_STORE_DIR", dir_.c_str(), 1);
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

// Creates queue manager `qmgr` on `backend` ("sqlite" or "amqp") unless it exists, and defines
// `queues` on it, replacing any of those names, with room for `max_depth` messages each.
// Returns false when the queue manager cannot be reached or a queue cannot be defined.
inline bool define_queues(std::string_view backend, std::string_view qmgr, std::initializer_list<std::string> queues,
                          MQLONG max_depth = 999999999) {
  mqi::Backend* b = mqi::backend_by_name(backend);
  if (!b) return false;
  b->create_qmgr(qmgr);
  std::unique_ptr<mqi::Session> session;
  if (b->connect(qmgr, session) != MQRC_NONE) return false;
  bool ok = true;
  for (const std::string& name : queues) {
    mqi::QueueDef def;
    def.name = name;
    def.max_depth = max_depth;
    ok = ok && session->define(def, true, false) == MQRC_NONE;
  }
  session->disconnect();
  return ok;
}

}  // namespace vxlink::bench
