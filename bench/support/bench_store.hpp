// The queue managers of the benchmarks that reach mqi's internals: queues defined deep enough for
// any run, on either backend.
#pragma once

#include "bench/support/bench_scratch.hpp"
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace vxlink::bench {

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
