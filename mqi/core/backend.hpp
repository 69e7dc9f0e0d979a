// The interface every queue-manager backend implements. The C shims in api/ check the caller's
// records, pointers and options (StrucId, Version, lengths, option combinations, handle
// ownership, the open options a call needs) before they call a backend, so a backend receives
// checked arguments only. Every method returns a reason code (MQRC_NONE on success; the completion
// code follows from it, see completion_of) and never throws.
//
// A Session is one connection with its one unit of work. It is used by one thread at a time; only
// get() blocks, and only when asked to wait. Buffers belong to the caller and are not kept.
#pragma once

#include <mqi.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi {

// The attributes of a queue definition, as the admin commands set them. Every member has a
// default, so that a designated initializer may leave any of them out.
struct QueueDef {
  std::string name;
  MQLONG type = MQQT_LOCAL;  // MQQT_LOCAL or MQQT_MODEL
  MQLONG max_depth = 5000;
  MQLONG max_msg_length = 4 * 1024 * 1024;
  bool default_persistent = false;
  MQLONG default_priority = 0;
  std::string description;
  // Poison messages: a message backed out so that its BackoutCount reaches `backout_threshold`
  // (0: never) moves to `backout_queue`, or to the queue manager's dead-letter queue when that is
  // empty (see core/backout.hpp).
  MQLONG backout_threshold = 0;
  std::string backout_queue{};
  // Kept by the queue manager's nodes together, so that the queue survives the loss of one (the
  // broker's quorum queues); nullopt at a define: the queue manager's default. A queue manager
  // on one machine has nothing to replicate onto and leaves it unset.
  std::optional<bool> replicated{};
};

// What the store did since its shared state was made (-1: the backend does not count it):
// write transactions committed (every call that changed the store, whether it had to reach the
// disk or not), syncs of its log to the disk (one sync covers every commit written before it), and
// units of work written in the transaction of another connection (combined with it).
struct QmgrCounters {
  std::int64_t commits = -1;
  std::int64_t syncs = -1;
  std::int64_t combined = -1;
};

// The attributes of the queue manager itself.
struct QmgrAttributes {
  std::string dead_letter_queue;  // empty: none
  QmgrCounters counters;          // reported by inquire_qmgr; alter_qmgr ignores them
};

// What an inquiry reports of one queue.
struct QueueStatus {
  QueueDef def;
  bool temporary = false;     // a temporary dynamic queue
  // Committed messages, those locked by gets under syncpoint included, and the puts under
  // syncpoint of the asking connection (those of other connections are not seen before their
  // commit).
  MQLONG current_depth = 0;
  MQLONG uncommitted = 0;     // locked gets, and the asking connection's uncommitted puts
  MQLONG input_handles = 0;   // handles open for input, all connections
  MQLONG output_handles = 0;  // handles open for output
  // The queue's traffic, where the backend keeps it (`traffic_known`): Unix times in
  // milliseconds (0: never, or no message) and counts since the queue was defined.
  bool traffic_known = false;
  std::int64_t oldest_put_ms = 0;  // put time of the oldest message on the queue
  std::int64_t last_put_ms = 0;
  std::int64_t last_get_ms = 0;
  std::int64_t puts = 0;
  std::int64_t gets = 0;
};

// One live connection to the queue manager, as far as the backend can tell.
struct ConnectionInfo {
  std::int64_t id = 0;
  std::int64_t pid = 0;
  std::int64_t started_ms = 0;  // when it connected, Unix time in milliseconds (0: unknown)
  MQLONG handles = 0;           // queues it has open
  MQLONG held = 0;              // messages its unit of work holds by gets under syncpoint
  // Its unit of work as the connection published it (`uow_known`): when it began (its first put
  // or get under syncpoint since the last commit or backout; 0: none) and its uncommitted puts.
  bool uow_known = false;
  std::int64_t uow_started_ms = 0;
  MQLONG uow_puts = 0;
  // Who it is, where the backend can tell: the program's name and its user ("": unknown), and the
  // queues it has open, by name, once each.
  std::string program;
  std::string user;
  std::vector<std::string> queues;
  bool uow_active() const { return held > 0 || uow_puts > 0 || uow_started_ms != 0; }
};

// A queue opened by Session::open.
struct OpenedQueue {
  std::int64_t id = 0;       // the backend's own reference, passed back to put/get/close
  std::string name;          // the queue's name: the generated one for a dynamic queue
};

struct GetRequest {
  MQLONG options = 0;        // MQGMO_ bits as the caller gave them
  MQLONG wait_ms = 0;        // with MQGMO_WAIT: milliseconds, or MQWI_UNLIMITED
  bool syncpoint = false;    // resolved from the options and, for _IF_PERSISTENT, the message
  bool browse_first = false;
  bool browse_next = false;
  bool accept_truncated = false;
};

class Session {
 public:
  virtual ~Session() = default;

  // Opens the queue `name`. A model queue makes a temporary dynamic queue named from
  // `dynamic_name` (text before a final '*' plus a unique suffix). `input` is 0, MQOO_INPUT_SHARED
  // or MQOO_INPUT_EXCLUSIVE; `output` and `browse` as asked. Reasons: 2085, 2042 (exclusive
  // conflict), 2152 (generated name not valid), 2009, 2102, 2101.
  virtual MQLONG open(std::string_view name, std::string_view dynamic_name, MQLONG input,
                      bool output, bool browse, OpenedQueue& out) = 0;

  // Closes a queue opened by this session; deletes it when it is the temporary dynamic queue this
  // handle made. Reasons: 2009, 2102.
  virtual MQLONG close(std::int64_t queue) = 0;

  // Puts one message. `md` is checked: Priority is 0-9 or MQPRI_PRIORITY_AS_Q_DEF, Persistence 0,
  // 1 or MQPER_PERSISTENCE_AS_Q_DEF; the two defaults take the queue's values. On success md's
  // MsgId (when it was all zero or `new_msg_id`), PutDate, PutTime and PutApplName are filled.
  // Reasons: 2030, 2053, 2048, 2052, 2009, 2102, 2101.
  virtual MQLONG put(std::int64_t queue, MQMD& md, bool syncpoint, bool new_msg_id,
                     std::span<const std::byte> body) = 0;

  // Gets or browses the next message into `buffer`; `data_length` receives its true length and
  // `md` its descriptor (BackoutCount included). Blocks up to the wait with MQGMO_WAIT, woken by a
  // commit in any process; a stop of the queue manager ends the wait with 2009.
  // Reasons: 2033, 2080 (message stays), 2079 (warning: removed, cut), 2034, 2052, 2009, 2102.
  virtual MQLONG get(std::int64_t queue, MQMD& md, const GetRequest& request,
                     std::span<std::byte> buffer, MQLONG& data_length) = 0;

  // Commits or backs out the unit of work. A commit holding a persistent message is on disk on
  // return. On failure the unit of work is unchanged, but for 2003: a queue would pass MAXDEPTH,
  // and the unit was backed out whole. Reasons: 2009, 2102, 2003.
  virtual MQLONG commit() = 0;
  virtual MQLONG backout() = 0;

  // Lists the queues whose name equals `pattern`, or begins with it when it ends in '*', of type
  // `type` (MQQT_LOCAL, MQQT_MODEL or MQQT_ALL). No match gives 2085. Reasons: 2085, 2009, 2102.
  virtual MQLONG inquire(std::string_view pattern, MQLONG type, std::vector<QueueStatus>& out) = 0;

  // Administration. define: 4001 when the name exists and neither `replace` nor `alter` is set;
  // `alter` needs an existing queue of the same type (2085); 2043 for another type.
  // remove: 2055 when messages remain and not `purge`, 2042 while open. clear: 2042 while open or
  // holding uncommitted work. Reasons besides: 2009, 2102.
  virtual MQLONG define(const QueueDef& def, bool replace, bool alter) = 0;
  virtual MQLONG remove(std::string_view name, bool purge) = 0;
  virtual MQLONG clear(std::string_view name) = 0;

  // The queue manager's own attributes. Reasons: 2009, 2102.
  virtual MQLONG inquire_qmgr(QmgrAttributes& out) = 0;
  virtual MQLONG alter_qmgr(const QmgrAttributes& attributes) = 0;

  // The live connections. 2298 where the backend cannot tell. Reasons besides: 2009, 2102.
  virtual MQLONG connections(std::vector<ConnectionInfo>& out) = 0;

  // Commits, closes every queue and ends the connection. Reasons: 2009, 2102.
  virtual MQLONG disconnect() = 0;
};

struct QmgrState {
  bool running = false;
  MQLONG connections = 0;  // live connections
  bool connections_known = true;  // false: the backend cannot tell who else is connected
  std::int64_t backout_moves = -1;  // poison messages moved so far (-1: not counted)
  QmgrCounters counters;
  std::string location;    // where it lives, for the admin tool (passwords masked)
};

// Why a queue manager cannot be reached or its queue managers listed, beyond what the reason code
// tells (2059 says missing, stopped and not ours alike): what the backend sees, with the path and
// what to do.
struct Unreachable {
  std::string text;  // empty: nothing to add to the reason
  bool stopped = false;
  bool missing = false;
};

// A backend: a kind of queue manager, registered by name (see registry.hpp). Its folder
// backends/<name>/ is the only place that knows how it works; the tools ask it through here.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const noexcept = 0;

  // The prefixes of MQI_SERVER that select this backend (a URL's scheme and "://"); an empty
  // prefix selects it when MQI_SERVER is unset or empty. The views live as long as the program.
  virtual std::span<const std::string_view> schemes() const noexcept = 0;

  // Connects to queue manager `qmgr` (name already checked). Reasons: 2058, 2059, 2101, 2102.
  virtual MQLONG connect(std::string_view qmgr, std::unique_ptr<Session>& out) noexcept = 0;

  // Queue-manager lifecycle for the admin tool. create: 4001 when it exists; it is left running
  // with the model queue SYSTEM.DEFAULT.MODEL.QUEUE defined. stop: live connections get 2009,
  // their units of work are backed out; new connections get 2059 until start. remove stops first.
  // Reasons: 2059 (not there), 2101, 2102.
  virtual MQLONG create_qmgr(std::string_view qmgr) noexcept = 0;
  virtual MQLONG remove_qmgr(std::string_view qmgr) noexcept = 0;
  virtual MQLONG start_qmgr(std::string_view qmgr) noexcept = 0;
  virtual MQLONG stop_qmgr(std::string_view qmgr) noexcept = 0;
  virtual MQLONG qmgr_state(std::string_view qmgr, QmgrState& out) noexcept = 0;

  // The names of the queue managers it holds, sorted, for the admin tool's list. On failure
  // `why` says what happened (why.missing: there is no store at all). Reasons: 2059 (no store),
  // 2298 (the backend cannot tell which queue managers there are), 2102.
  virtual MQLONG list_qmgrs(std::vector<std::string>& out, Unreachable& why) noexcept = 0;

  // Why `qmgr` (a valid name) could not be reached with `reason`, as far as the backend can tell
  // more than the reason: missing, stopped, or not this user's to open. Never fails: an empty
  // text where it has nothing to add.
  virtual Unreachable diagnose(std::string_view qmgr, MQLONG reason) noexcept = 0;

  // The directory on this machine that holds queue manager `qmgr`, whether or not it exists;
  // "" for a backend that keeps its queue managers elsewhere. Throws std::bad_alloc only.
  virtual std::string qmgr_directory(std::string_view qmgr) const = 0;

  // How a file holding messages taken out of this backend's queue managers (a dump) is made as
  // private as their own files: `out` is then given each such file just made, open on its
  // descriptor, and returns 0 or an errno. Reasons: 2035 (the configured access cannot be used,
  // with a log line), 2071.
  virtual MQLONG private_file_access(std::function<int(int fd)>& out) noexcept = 0;
};

inline constexpr std::string_view kModelQueue = "SYSTEM.DEFAULT.MODEL.QUEUE";

}  // namespace vxlink::mqi
