// The rules of the message-queue calls that every backend applies the same way, whatever keeps
// its messages: what a put stores as persistent, what a get copies and whether it joins the unit
// of work, which opens and defines are refused, what an inquiry selects, how a disconnect ends
// the unit of work. A backend decides with these and keeps only how it stores the result.
#pragma once

#include "mqi/core/backend.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vxlink::mqi {

// Whether a put stores its message persistent: Persistence as given (already checked to be 0, 1
// or MQPER_PERSISTENCE_AS_Q_DEF), the queue's default for the last. A temporary dynamic queue
// does not outlive its connection, so a persistent message to one is refused (2048).
MQLONG put_persistence(MQLONG asked, bool queue_default, bool temporary, bool& persistent) noexcept;

// Whether a get takes its message under syncpoint: as asked, or with
// MQGMO_SYNCPOINT_IF_PERSISTENT when the message is persistent.
bool get_under_syncpoint(const GetRequest& request, bool persistent) noexcept;

// Copies as much of `body` as `buffer` holds; `data_length` receives the whole length. A body
// that does not fit gives 2079 when the caller accepts a cut message (a warning: it is taken),
// else 2080 (the caller leaves the message where it was).
MQLONG copy_body(std::span<const std::byte> body, std::span<std::byte> buffer, MQLONG& data_length,
                 bool accept_truncated) noexcept;

// Whether an open for input `asked` conflicts with a handle open for input `held` on the same
// queue (0: not for input): an exclusive input handle admits no other.
bool inputs_conflict(MQLONG asked, MQLONG held) noexcept;

// Why a define of a queue of type `type` cannot go ahead, given the type of the queue of that
// name (nullopt: none): 4001 when it exists and neither `replace` nor `alter` is set, 2085 when
// `alter` finds none, 2043 for another type; MQRC_NONE when it can.
MQLONG define_refusal(std::optional<MQLONG> existing_type, MQLONG type, bool replace, bool alter) noexcept;

// Whether an inquiry for `pattern` and `type` (MQQT_ALL for any) lists the queue `name` of type
// `queue_type`.
bool inquired(std::string_view name, MQLONG queue_type, std::string_view pattern, MQLONG type) noexcept;

// The end of the unit of work at a disconnect: committed, and backed out when the commit fails
// on a live connection (a broken one keeps nothing to back out). Returns the commit's reason.
MQLONG commit_or_back_out(Session& session);

}  // namespace vxlink::mqi
