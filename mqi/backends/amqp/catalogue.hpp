// The queue definitions of a queue manager on a broker. A broker keeps no attributes that a
// client can read back (a passive declare gives only counts), so the definitions live as one
// persistent message, this text, in the queue manager's catalogue queue:
//   mqi-catalogue 1\n
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t DESCRIPTION \n   (one per queue)
// Control characters of a description are written as blanks. A catalogue that uses the later
// attributes is written as format 2, which a client that knows only format 1 refuses:
//   mqi-catalogue 2\n
//   QMGR \t DEADQ \n
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t BOTHRESH \t BOQNAME \t DESCRIPTION \n
#pragma once

#include "core/backend.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::amqp {

// The queue definitions, and the attributes of the queue manager.
struct Catalogue : std::vector<QueueDef> {
  using std::vector<QueueDef>::vector;
  QmgrAttributes qmgr;
};

std::string encode_catalogue(const Catalogue& queues);

// nullopt when the text is not a catalogue: wrong first line, a line with a missing or extra
// field, a number out of range, or a name that is not a valid queue name.
std::optional<Catalogue> decode_catalogue(std::string_view text);

// The definition of `name`, or nullptr.
const QueueDef* find_queue(const Catalogue& queues, std::string_view name);

}  // namespace vxlink::mqi::amqp
