// The checks of a torture run, over its parsed records (run.hpp), apart from any file:
// - lost: a message whose unit's MQCMIT returned 0, never consumed by an MQCMIT that returned 0
//   (nor by one its consumer was killed in);
// - committed twice: a message consumed by two MQCMITs that returned 0;
// - phantom: a message delivered that no producer committed (MQCMIT returned 0, or its producer was
//   killed in it), or delivered before its unit's MQCMIT began;
// - BackoutCount too low: a delivery after one that did not end in a commit (backed out, failed,
//   killed, broken) whose BackoutCount is not at least one more; those whose earlier delivery held
//   its lock in a shared file replaced since are counted apart;
// - order: a get that returned Y while a message X ahead of Y (higher priority; or the same, its
//   unit's MQCMIT returned before Y's began, or earlier in the same unit) was committed before the
//   get began and was free (held by no delivery, not consumed) all through the get. A delivery
//   holds its message from its get's begin until its MQCMIT or MQBACK returned, its process was
//   reaped, or the stop or replaced file that broke it ended. Gets overlapping a stop or a
//   replaced file, or on a connection made before a replaced file, are not checked;
// - 2195 from any call, and workers that ended by themselves;
// - the longest call of each kind, and with the limits given, calls over them.
#pragma once

#include "tests/mqi/torture/report.hpp"
#include "tests/mqi/torture/run.hpp"

#include <optional>

namespace torture {

struct Limits {
  std::optional<Nanos> stall_limit{};   // any call (waiting gets aside) not past a stopped writer-lock holder
  std::optional<Nanos> syncer_bound{};  // a persistent MQCMIT past a stopped syncer
};

Report analyse(const Run& run, const Limits& limits = {});

}  // namespace torture
