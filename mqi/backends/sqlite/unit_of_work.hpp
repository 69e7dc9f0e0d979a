// A unit of work of the embedded queue manager: the puts it holds until its commit and the
// messages it got under syncpoint; how a commit writes them; and the form in which a connection
// queued for the writer lock hands its commit to the holder (SharedArea::Offer), which writes it
// in its own transaction.
#pragma once

#include "mqi/backends/sqlite/shared_area.hpp"

#include <mqi.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vxlink::mqi::sqlite {

class Database;
class Store;

struct PendingPut {
  std::int64_t queue = 0;
  MQMD md{};
  std::vector<std::byte> body;
  bool persistent = false;
  std::uint64_t definitions = 0;  // the queue existed while SharedArea::definitions() was this
  std::int64_t max_depth = 0;     // and had this MAXDEPTH
};

// Puts under syncpoint wait here until the commit writes them; gets under syncpoint hold a lock
// in the shared area until the commit deletes them or the backout releases them.
struct UnitOfWork {
  std::vector<PendingPut> puts;
  std::vector<SharedArea::Lock> gets;  // a handed-over unit knows only message and queue
  bool persistent = false;
  std::int64_t since_ms = 0;  // when its first put or get began it (0: empty)
  bool empty() const { return puts.empty() && gets.empty(); }
  MQLONG puts_on(std::int64_t queue) const;
};

// Inside a write transaction: a message row with a new id.
void insert_message(Store& store, std::int64_t queue, const MQMD& md, bool persistent,
                    std::span<const std::byte> body);

// Inside a write transaction: inserts the unit's puts (but those whose queue was deleted since
// the put) and deletes its gets, moving depths and traffic. Appends the queue of each message
// made visible to `woken`. MQRC_BACKED_OUT, with nothing written, when the unit would take a
// queue past its MAXDEPTH: its puts were checked against the depth committed then, and other
// units may have filled the queue since. Throws StoreError.
MQLONG write_unit(Store& store, const UnitOfWork& unit, std::vector<std::int64_t>& woken);

// The unit as offered, in `out`; false when it does not fit an offer (SharedArea::kOfferBytes).
bool encode_offer(const UnitOfWork& unit, std::vector<std::byte>& out);
// The unit an offer holds. Throws StoreError (2101) when the bytes are not one.
UnitOfWork decode_offer(std::span<const std::byte> work);

// Inside a write transaction, by the holder that found offer number `unit` of connection `conn`:
// records it with the commit when it is to be written, so that its maker can tell it went in.
// `already` when a holder that died before telling wrote it, `not_theirs` when the connection is
// gone or of another epoch (a sweep or a stop took its work).
enum class OfferRecord { write, already, not_theirs };
OfferRecord record_offer(Database& db, std::int64_t conn, std::uint32_t epoch, std::uint64_t unit);
// The number of the last offer of the connection that a holder wrote (0: none).
std::uint64_t recorded_offer(Database& db, std::int64_t conn);

}  // namespace vxlink::mqi::sqlite
