// The queue definitions of a queue manager on a broker. A broker keeps no attributes that a
// client can read back (a passive declare gives only counts), so the definitions live as one
// persistent message, this text, in the queue manager's catalogue queue:
//   mqi-catalogue 1\n
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t DESCRIPTION \n   (one per queue)
// Control characters of a description are written as blanks. Later attributes need later
// formats, which a client that knows only the earlier ones refuses; each catalogue is written in
// the lowest format that holds it, so that those clients keep reading what they can. Format 2
// adds the poison-message attributes (the queue manager's DEADQ, each queue's BOTHRESH and
// BOQNAME):
//   mqi-catalogue 2\n
//   QMGR \t DEADQ \n
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t BOTHRESH \t BOQNAME \t DESCRIPTION \n
// Format 3 adds replication: the queue manager's default for REPLICATED on the first line, and
// each queue's REPLICATED (1 or 0) before its description:
//   mqi-catalogue 3 replicated|classic\n
//   QMGR \t DEADQ \n
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t BOTHRESH \t BOQNAME \t REPLICATED \t DESCRIPTION \n
// The queues of formats 1 and 2 are classic ones. The fields of a queue's line after its TYPE are
// the attributes of core/queue_attributes.hpp its format holds (catalogue_format): those of the
// first format, then those each later one added, in table order, the description last. An
// attribute added later takes the next format, written "mqi-catalogue N replicated|classic" like
// the third, and a catalogue needs it only once a queue holds the attribute away from its default.
#pragma once

#include "mqi/core/backend.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::amqp {

// The queue definitions, and the attributes of the queue manager.
struct Catalogue {
  bool replicated = false;       // what a DEFINE without REPLICATED makes
  QmgrAttributes qmgr;
  std::vector<QueueDef> queues;  // each with `replicated` set
};

std::string encode_catalogue(const Catalogue& catalogue);

// nullopt when the text is not a catalogue: wrong first line, a line with a missing or extra
// field, a number out of range, or a name that is not a valid queue name.
std::optional<Catalogue> decode_catalogue(std::string_view text);

// The definition of `name`, or nullptr.
const QueueDef* find_queue(const Catalogue& catalogue, std::string_view name);

}  // namespace vxlink::mqi::amqp
