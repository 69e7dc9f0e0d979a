// The conformance cases that a backend cannot honour, each with the reason. A case listed here is
// reported as skipped with its reason on that backend; it still runs on every other one.
#include "fixture.hpp"

#include <string_view>

namespace mqitest {
namespace {

struct Limit {
  std::string_view backend;
  std::string_view test;
  std::string_view reason;
};

constexpr Limit kLimits[] = {
    {"amqp", "MessagesSurviveStopAndStartOfTheQueueManager",
     "a queue manager on a broker stops and starts with the broker; the broker fault tests "
     "(mqi_amqp_faults) stop and start it"},
    {"amqp", "StopBreaksConnectionsAndStartAcceptsNewOnes",
     "a queue manager on a broker stops and starts with the broker; the broker fault tests "
     "(mqi_amqp_faults) break and renew connections"},
    {"amqp", "KilledProcessHasItsWorkBackedOut",
     "the broker's depth counts ready messages only, so a message held by another connection's "
     "unit of work is not in CURDEPTH; the broker fault tests cover the backout of a dead holder"},
};

}  // namespace

const char* backend_limit(std::string_view backend, std::string_view test) {
  for (const Limit& l : kLimits)
    if (l.backend == backend && test.starts_with(l.test) &&
        (test.size() == l.test.size() || test[l.test.size()] == '/'))
      return l.reason.data();
  return nullptr;
}

}  // namespace mqitest
