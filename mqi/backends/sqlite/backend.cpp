// The embedded queue manager as a registered backend: connections and the queue-manager
// lifecycle that the admin tool drives.
#include "mqi/backends/sqlite/access.hpp"
#include "mqi/backends/sqlite/process.hpp"
#include "mqi/backends/sqlite/qmgr_diagnosis.hpp"
#include "mqi/backends/sqlite/session.hpp"
#include "mqi/backends/sqlite/traffic.hpp"
#include "mqi/core/log.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>

namespace vxlink::mqi {
namespace sqlite {
namespace {

// Sets the running flag and moves to a new epoch, under the writer lock: a stop also backs out
// and forgets every connection, which then meets 2009 on its next call. The shared area follows
// only after the commit (its epoch copy moved, every message lock released), so that a stop
// killed before its commit changes nothing and one killed after it is finished by the next
// connect or start.
MQLONG set_running(Store& store, bool running) {
  std::uint32_t epoch = 0;
  std::vector<SharedArea::Lock> counted, released;
  MQLONG rc = store.write(true, [&] {
    QmgrRow row = store.read_qmgr();
    if (row.running == running) return running ? MQRCCF_OBJECT_ALREADY_EXISTS : MQRC_Q_MGR_NOT_AVAILABLE;
    epoch = row.epoch + 1;
    store.db().query("UPDATE qmgr SET running = ?1, epoch = ?2 WHERE id = 1")
        ->bind(1, running ? 1 : 0).bind(2, epoch).step();
    if (!running) {
      std::vector<std::int64_t> ids, woken;
      {
        Query q = store.db().query("SELECT id FROM conns");
        while (q->step()) ids.push_back(q->integer(0));
      }
      counted = store.area().locks();
      back_out_locks(store, counted, woken, MQRC_BACKED_OUT);
      for (std::int64_t id : ids) drop_connection(store.db(), id);
    }
    return MQRC_NONE;
  }, [&] { released = store.area().finish_transition(epoch); });
  if (rc != MQRC_NONE) return rc;
  // Messages got after the stop read the locks and before the epoch moved were given back
  // uncounted: their getters may have returned them before they saw the stop. So were those
  // claimed by a get that read the epoch before the stop and claimed after the stop released
  // every lock: the start that releases them counts them.
  std::erase_if(released, [&](const SharedArea::Lock& l) {
    return std::any_of(counted.begin(), counted.end(), [&](const SharedArea::Lock& c) { return c.message == l.message; });
  });
  if (released.empty()) return rc;
  return store.write(false, [&] {
    std::vector<std::int64_t> woken;
    back_out_locks(store, released, woken, MQRC_BACKED_OUT);
    return MQRC_NONE;
  });
}

}  // namespace

class SqliteBackend final : public Backend {
 public:
  std::string_view name() const noexcept override { return "sqlite"; }

  // The default: MQI_SERVER unset or empty.
  std::span<const std::string_view> schemes() const noexcept override {
    static constexpr std::string_view kSchemes[] = {""};
    return kSchemes;
  }

  MQLONG connect(std::string_view qmgr, std::unique_ptr<Session>& out) noexcept override {
    return translated([&] {
      out = std::make_unique<SqliteSession>(qmgr);
      return MQRC_NONE;
    });
  }

  MQLONG create_qmgr(std::string_view qmgr) noexcept override {
    return translated([&] {
      Store::create(qmgr);
      return MQRC_NONE;
    });
  }

  MQLONG remove_qmgr(std::string_view qmgr) noexcept override {
    return translated([&] {
      std::string dir;
      if (Store::half_made(qmgr)) {
        log_line("removing an unfinished queue manager", qmgr);
      } else {
        Store store(qmgr);
        MQLONG rc = set_running(store, false);
        if (rc != MQRC_NONE && rc != MQRC_Q_MGR_NOT_AVAILABLE) return rc;
      }
      dir = qmgr_directory(qmgr);
      for (const char* file : {"qmgr.db", "qmgr.db-wal", "qmgr.db-shm", "qmgr.db-journal", "qmgr.sync"})
        std::filesystem::remove(dir + "/" + file);
      std::error_code ec;
      if (!std::filesystem::remove(dir, ec)) {
        log_line("left files in " + dir, ec.message());
        return MQRC_RESOURCE_PROBLEM;
      }
      return MQRC_NONE;
    });
  }

  MQLONG start_qmgr(std::string_view qmgr) noexcept override {
    return translated([&] {
      Store store(qmgr);
      return set_running(store, true);
    });
  }

  MQLONG stop_qmgr(std::string_view qmgr) noexcept override {
    return translated([&] {
      Store store(qmgr);
      return set_running(store, false);
    });
  }

  MQLONG qmgr_state(std::string_view qmgr, QmgrState& out) noexcept override {
    return translated([&] {
      Store store(qmgr);
      // What the dead left is shown as theirs when it cannot be swept now (a full disk, whose
      // failure has its line): the state is still told.
      try {
        sweep(store, 0);
      } catch (const StoreError&) {
      }
      out.running = store.read_qmgr().running;
      Query q = store.db().query("SELECT count(*) FROM conns");
      q->step();
      out.connections = static_cast<MQLONG>(q->integer(0));
      out.location = store.dir();
      out.backout_moves = backout_moves(store.db());
      out.counters = qmgr_counters(store.area());
      return MQRC_NONE;
    });
  }

  MQLONG list_qmgrs(std::vector<std::string>& out, Unreachable& why) noexcept override {
    return translated([&] { return list_store(out, why); });
  }

  Unreachable diagnose(std::string_view qmgr, MQLONG reason) noexcept override {
    try {
      return diagnose_store(*this, qmgr, reason);
    } catch (...) {
      return {};  // out of memory: the reason alone
    }
  }

  std::string qmgr_directory(std::string_view qmgr) const override { return sqlite::qmgr_directory(qmgr); }

  // A dump gets the modes and the group of the store's own files.
  MQLONG private_file_access(std::function<int(int fd)>& out) noexcept override {
    return translated([&] {
      out = [access = StoreAccess::configured()](int fd) { return access.apply(fd, false); };
      return MQRC_NONE;
    });
  }
};

}  // namespace sqlite

Backend& sqlite_backend() noexcept {
  static sqlite::SqliteBackend backend;
  return backend;
}

}  // namespace vxlink::mqi
