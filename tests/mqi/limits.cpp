// The conformance cases that a backend cannot honour, each with the reason. A case listed here is
// reported as skipped with its reason on that backend; it still runs on every other one.
#include "tests/mqi/fixture.hpp"

#include <string_view>

namespace mqitest {
namespace {

// One case that one backend skips. The views refer to string literals, which live as long as the
// program. `reason` must run to the end of its literal, because backend_limit hands out its data()
// as a C string.
struct Limit {
  // Compared whole, so an entry for "amqp" does not cover kReplicated; a limit they share needs
  // two entries.
  std::string_view backend;
  std::string_view test;
  std::string_view reason;
};

constexpr std::string_view kNoStop =
    "a queue manager on a broker stops and starts with the broker; the broker fault tests "
    "(mqi_amqp_faults) stop and start it, the cluster tests (mqi_amqp_cluster) lose nodes";
constexpr std::string_view kReadyOnly =
    "the broker's depth counts ready messages only, so a message held by another connection's "
    "unit of work is not in CURDEPTH; the broker fault tests cover the backout of a dead holder";
// Listed for kReplicated alone, because it is about quorum queues.
constexpr std::string_view kBackAtTheEnd =
    "a quorum queue puts a message given back at the end of its queue, so a backout does not "
    "restore the order; the counts stay exact (the cluster tests check them) and the other "
    "poison-message cases check the move";

constexpr std::string_view kBrowseAsDelivered =
    "a browse on a broker queue reads the messages in the order the broker delivers them, so a "
    "message that arrives behind the cursor at its priority comes after the lower priorities; "
    "the broker feature tests (mqi_amqp_features) cover browsing";

constexpr std::string_view kFullAtThePublish =
    "the broker bounds a queue itself and refuses a publish beyond MAXDEPTH at the commit: the "
    "commit fails with 2102 and the unit of work stays as it was, for the application to back out "
    "(rabbitmq.md); the queue never passes MAXDEPTH";

// Searched from the top, and the first match wins. A name here that fits no case raises no error,
// so a case that is renamed must be renamed here too, or it runs again on the backend that cannot
// honour it.
constexpr Limit kLimits[] = {
    {"amqp", "CommitThatWouldPassMaxDepthIsBackedOutWhole", kFullAtThePublish},
    {kReplicated, "CommitThatWouldPassMaxDepthIsBackedOutWhole", kFullAtThePublish},
    {"amqp", "BrowseShowsEachMessageOnceInOrderPastHeldOnes", kBrowseAsDelivered},
    {kReplicated, "BrowseShowsEachMessageOnceInOrderPastHeldOnes", kBrowseAsDelivered},
    {"amqp", "MessagesSurviveStopAndStartOfTheQueueManager", kNoStop},
    {"amqp", "StopBreaksConnectionsAndStartAcceptsNewOnes", kNoStop},
    {"amqp", "KilledProcessHasItsWorkBackedOut", kReadyOnly},
    {"amqp", "MessagesSentAheadGoBackUncountedOnClose",
     "a classic queue only flags a message given back as delivered before, and gives it back in its "
     "place: another process counts a message its consumer was sent ahead and never took as 1 (the "
     "process that gave it back counts 0; a replicated queue's copies carry their counts)"},
    {kReplicated, "MessagesSurviveStopAndStartOfTheQueueManager", kNoStop},
    {kReplicated, "StopBreaksConnectionsAndStartAcceptsNewOnes", kNoStop},
    {kReplicated, "KilledProcessHasItsWorkBackedOut", kReadyOnly},
    {kReplicated, "PriorityFirstThenArrival",
     "quorum queues have no priorities: a replicated queue keeps two levels (0-4 and 5-9, the "
     "higher read first), each in arrival order; the cluster tests check the two levels"},
    {kReplicated, "BackoutRestoresOrderAndCountsBackouts", kBackAtTheEnd},
    {kReplicated, "ReachingTheThresholdMovesTheMessageOnceWithItsDescriptor", kBackAtTheEnd},
};

}  // namespace

// Matches the backend exactly and the test up to an optional parameter. The entry
// "PriorityFirstThenArrival" fits that name and "PriorityFirstThenArrival/x", but not
// "PriorityFirstThenArrivalTwice", where a 'T' follows the prefix instead of '/'. Comparing the
// sizes first means the character after the prefix is read only when there is one.
const char* backend_limit(std::string_view backend, std::string_view test) {
  for (const Limit& l : kLimits)
    if (l.backend == backend && test.starts_with(l.test) &&
        (test.size() == l.test.size() || test[l.test.size()] == '/'))
      return l.reason.data();
  // A null pointer, not an empty text, means that the table has no objection to the case.
  return nullptr;
}

}  // namespace mqitest
