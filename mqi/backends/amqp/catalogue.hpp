// The queue definitions of a queue manager on a broker. A broker keeps no attributes that a
// client can read back (a passive declare gives only counts), so the definitions live as one
// persistent message, this text, in the queue manager's catalogue queue:
//   mqi-catalogue 2 replicated|classic\n       (the queue manager's default for REPLICATED)
//   NAME \t TYPE \t MAXDEPTH \t MAXMSGL \t DEFPSIST \t DEFPRTY \t REPLICATED \t DESCRIPTION \n
// one line per queue. Control characters of a description are written as blanks. The first form,
// "mqi-catalogue 1" without the default and without the REPLICATED field, is still read: its
// queues are classic ones.
#pragma once

#include "core/backend.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::amqp {

struct Catalogue {
  bool replicated = false;       // what a DEFINE without REPLICATED makes
  std::vector<QueueDef> queues;  // each with `replicated` set
};

std::string encode_catalogue(const Catalogue& catalogue);

// nullopt when the text is not a catalogue: wrong first line, a line with a missing or extra
// field, a number out of range, or a name that is not a valid queue name.
std::optional<Catalogue> decode_catalogue(std::string_view text);

// The definition of `name`, or nullptr.
const QueueDef* find_queue(const Catalogue& catalogue, std::string_view name);

}  // namespace vxlink::mqi::amqp
