// A connection to an embedded queue manager (see core/backend.hpp for the contract).
#pragma once

#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/store.hpp"
#include "mqi/backends/sqlite/unit_of_work.hpp"
#include "mqi/core/backend.hpp"

#include <map>
#include <memory>
#include <vector>

namespace vxlink::mqi::sqlite {

class SqliteSession final : public Session {
 public:
  // Connects: sweeps dead connections and records this one. Throws StoreError.
  explicit SqliteSession(std::string_view qmgr);
  ~SqliteSession() override = default;

  MQLONG open(std::string_view name, std::string_view dynamic_name, MQLONG input, bool output,
              bool browse, OpenedQueue& out) override;
  MQLONG close(std::int64_t queue) override;
  MQLONG put(std::int64_t queue, MQMD& md, bool syncpoint, bool new_msg_id,
             std::span<const std::byte> body) override;
  MQLONG get(std::int64_t queue, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
             MQLONG& data_length) override;
  MQLONG commit() override;
  MQLONG backout() override;
  MQLONG inquire(std::string_view pattern, MQLONG type, std::vector<QueueStatus>& out) override;
  MQLONG define(const QueueDef& def, bool replace, bool alter) override;
  MQLONG remove(std::string_view name, bool purge) override;
  MQLONG clear(std::string_view name) override;
  MQLONG inquire_qmgr(QmgrAttributes& out) override;
  MQLONG alter_qmgr(const QmgrAttributes& attributes) override;
  MQLONG connections(std::vector<ConnectionInfo>& out) override;
  MQLONG disconnect() override;

 private:
  struct Handle {
    std::int64_t queue = 0;   // queues.id
    std::string name;
    bool temporary = false;   // a temporary dynamic queue: no persistent messages
    bool default_persistent = false;
    MQLONG default_priority = 0;
    // The queue's limits as read while SharedArea::definitions() was `definitions`.
    std::uint64_t definitions = ~0ull;
    std::int64_t max_depth = 0;
    std::int64_t max_length = 0;
    bool cursor = false;      // browse cursor set
    std::int64_t cursor_priority = 0;
    std::int64_t cursor_id = 0;
  };
  Store store_;
  std::int64_t conn_ = 0;
  int slot_ = -1;  // where it publishes its unit of work in the shared area (-1: none free)
  ProcessId me_;  // the process that made the connection (only it may use it)
  std::uint32_t epoch_ = 0;
  bool broken_ = false;
  std::map<std::int64_t, Handle> handles_;
  UnitOfWork uow_;

  bool is_broken();
  MQLONG check_epoch();  // under the writer lock: 2009 once the queue manager was stopped
  MQLONG take(Handle& h, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
              MQLONG& data_length);
  MQLONG browse(Handle& h, MQMD& md, const GetRequest& request, std::span<std::byte> buffer,
                MQLONG& data_length);
  MQLONG settle_uow(bool commit);
  // The commit of the unit of work as an offer to the holder of the writer lock, or none when it
  // does not fit one.
  const SharedArea::Offer* commit_offer();
  SharedArea::Offer offer_;
  std::vector<std::byte> offer_work_;
  std::uint64_t offers_ = 0;  // units offered so far (SharedArea::Offer::unit)
  // Publishes the unit of work after a put or get joined it (or it ended), for DISPLAY CONN.
  void publish_uow();
  // Backs out the work of dead connections when `queue` holds messages that nobody can see.
  // True when that brought messages back.
  bool sweep_if_hidden(std::int64_t queue);
};

}  // namespace vxlink::mqi::sqlite
