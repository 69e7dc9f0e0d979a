// The dead-letter header (MQDLH) of a message the queue manager moved to a backout or dead-letter
// queue: put in front of its body by the backend that moves it, so that the record of where it
// was and why travels with the message (through browse, dump and load, and any later move), and
// read back by the tools.
#pragma once

#include <mqi.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vxlink::mqi {

// The body a message moved from `queue` of `qmgr` for `reason` carries on its new queue, with
// `md.Format` set to say a header leads it. A message that carries a header already keeps that
// one: its first origin is the one a reader needs, so body and descriptor stay as they are.
std::string with_dead_letter_header(MQMD& md, std::span<const std::byte> body, std::string_view queue,
                                    std::string_view qmgr, MQLONG reason);

// The header that leads `body`, when `md` says one does and it is whole.
std::optional<MQDLH> dead_letter_header(const MQMD& md, std::span<const std::byte> body) noexcept;

// The message as it was before it moved: the header taken off `body` and its Format, Encoding
// and CodedCharSetId given back to `md`. False, and nothing changed, when it carries none.
bool take_off_dead_letter_header(MQMD& md, std::string& body);

}  // namespace vxlink::mqi
