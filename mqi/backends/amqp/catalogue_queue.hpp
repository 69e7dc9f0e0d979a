// The catalogue of a queue manager on a broker. Queue names on the broker are QMGR/QUEUE, so the
// names below meet no queue. It lives in one of two ways:
// - as one persistent message in the durable queue named like the queue manager: readers take
//   the message and give it straight back; a change takes it on the transactional admin channel,
//   publishes the new text and acknowledges the old one in one commit. A reader that finds the
//   queue empty meets a change (or another reader) in progress and tries again, for up to 10
//   seconds. A connection that dies while holding the message gives it back.
// - for a queue manager that replicates (made through several nodes), as the last entry of the
//   stream QMGR!catalogue, which every connection reads at once without taking anything. The
//   queue named like the queue manager then holds a token instead, taken by a change for as long
//   as it lasts, so that two changes never interleave; the change publishes the new catalogue to
//   the stream with the broker's confirm (a majority of the nodes holds it when the change
//   returns) and then gives the token back. A client that knows only the first way refuses the
//   token (2101) instead of reading a stale catalogue. While the stream elects a new leader
//   (a few seconds after its node died) a reader takes the catalogue its process read last.
#pragma once

#include "mqi/backends/amqp/catalogue.hpp"
#include "mqi/backends/amqp/link.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::amqp {

// The queue that holds the catalogue of `qmgr`, and the broker name of one of its queues.
inline std::string catalogue_queue(std::string_view qmgr) { return std::string(qmgr); }
inline std::string broker_queue(std::string_view qmgr, std::string_view queue) {
  return std::string(qmgr) + "/" + std::string(queue);
}

// The broker queues of the queue whose broker name is `broker_name`, in the order a get reads
// them. A replicated queue is two quorum queues, since they have no priorities: the urgent one
// (priorities 5-9, named with a '!' that no queue name holds) first, then the normal one
// (priorities 0-4), which has the queue's own broker name.
inline constexpr MQLONG kUrgentPriority = 5;
inline std::vector<std::string> broker_levels(const std::string& broker_name, bool replicated) {
  if (!replicated) return {broker_name};
  return {broker_name + "!urgent", broker_name};
}

// The broker queue that a message of `priority` is put on.
inline std::string broker_level(const std::string& broker_name, bool replicated, MQLONG priority) {
  return replicated && priority >= kUrgentPriority ? broker_name + "!urgent" : broker_name;
}

// Where a queue manager's catalogue lives (see above).
enum class CatalogueKind { message, stream };

inline std::string catalogue_stream(std::string_view qmgr) { return std::string(qmgr) + "!catalogue"; }

// Which way the catalogue of `qmgr` lives. 2059 when the queue manager does not exist.
MQLONG find_catalogue(Link& link, std::string_view qmgr, CatalogueKind& out);

// Makes the catalogue with the model queue SYSTEM.DEFAULT.MODEL.QUEUE. With `replicated`, the
// catalogue is a stream with its token in a quorum queue (it survives the loss of a node like the
// queues it describes) and queues are defined REPLICATED(YES) unless told otherwise. 4001 when
// it exists.
MQLONG create_catalogue(Link& link, std::string_view qmgr, bool replicated);

// Reads the catalogue. 2059 when the queue manager does not exist, 2101 when the catalogue
// holds something else, 2102 when it stays held (or a stream stays silent) longer than the retry
// time.
MQLONG load_catalogue(Link& link, std::string_view qmgr, CatalogueKind kind, Catalogue& out);

// Runs `edit` on the catalogue and stores the result when it returns MQRC_NONE; otherwise the
// catalogue stays as it was and edit's reason is returned. Reasons as load_catalogue.
MQLONG edit_catalogue(Link& link, std::string_view qmgr, CatalogueKind kind,
                      const std::function<MQLONG(Catalogue&)>& edit);

// Deletes the queues that hold the catalogue.
MQLONG remove_catalogue(Link& link, std::string_view qmgr);

}  // namespace vxlink::mqi::amqp
