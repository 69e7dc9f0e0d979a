// What the client makes for a message or a queue, shared by the backends that do not get it
// from their queue manager: unique message ids, the put date, time and program of a descriptor,
// and the names of temporary dynamic queues.
#pragma once

#include <mqi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxlink::mqi {

// A 24-byte id that no other process or call makes: a marker, the time, the pid, a counter.
void make_msg_id(MQBYTE (&id)[MQ_MSG_ID_LENGTH]) noexcept;

bool all_zero(const MQBYTE* bytes, std::size_t count) noexcept;

// PutDate (YYYYMMDD), PutTime (HHMMSSTH), both UTC, PutApplName (this program) and PutApplType.
void fill_put_fields(MQMD& md);

// The same four fields wherever a record keeps them (a descriptor, a dead-letter header).
void stamp_program_and_time(MQCHAR (&program)[28], MQLONG& type, MQCHAR (&date)[8], MQCHAR (&time)[8]);

// The descriptor a put stores: Persistence resolved to `persistent`, the queue's default
// priority for MQPRI_PRIORITY_AS_Q_DEF, a new MsgId when asked or all zero, the put fields
// filled and BackoutCount 0 -- unless a KeptContext lives on this thread: then MsgId (unless all
// zero), the put fields and BackoutCount stay as given.
MQMD descriptor_to_store(const MQMD& md, bool persistent, MQLONG default_priority, bool new_msg_id);

// While one lives on this thread, puts keep the whole descriptor they are given, as a message
// that moves between queues or comes back from a dump must. For the admin tool; not nestable.
class KeptContext {
 public:
  KeptContext() noexcept;
  ~KeptContext();
  KeptContext(const KeptContext&) = delete;
  KeptContext& operator=(const KeptContext&) = delete;
  static bool active() noexcept;
};

// The put time of a descriptor (its PutDate and PutTime, UTC) in Unix milliseconds; 0 when the
// fields hold no valid time. stamp_time_ms reads any such pair (a dead-letter header's).
std::int64_t put_time_ms(const MQMD& md) noexcept;
std::int64_t stamp_time_ms(const MQCHAR (&date)[8], const MQCHAR (&time)[8]) noexcept;

// Hands the fields a put fills (MsgId, PutDate, PutTime, PutApplName, PutApplType) back to the
// caller's descriptor.
void return_put_fields(const MQMD& stored, MQMD& md) noexcept;

// The name of a new temporary dynamic queue, in `name`: the text of `pattern` before a final '*'
// (pattern "AMQ.*" when empty), then a suffix unique to this process and moment, cut to 48
// characters. A pattern without a final '*' is the name itself. 2152 when what this makes is not
// a valid queue name.
MQLONG dynamic_queue_name(std::string_view pattern, std::string& name);

}  // namespace vxlink::mqi
