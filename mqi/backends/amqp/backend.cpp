// The broker backend as a registered backend: connections, and the queue-manager lifecycle of
// the admin tool. A queue manager is a catalogue in the virtual host of MQI_SERVER; it runs as
// long as the broker does.
#include "mqi/backends/amqp/catalogue_queue.hpp"
#include "mqi/backends/amqp/session.hpp"
#include "mqi/core/log.hpp"

#include <cerrno>
#include <new>
#include <sys/stat.h>

namespace vxlink::mqi {
namespace amqp {
namespace {

// Runs body(Link&) on a new connection to the configured broker; every exception becomes a reason.
template <typename F>
MQLONG with_link(F&& body) noexcept {
  try {
    std::string error;
    auto address = configured_address(error);
    if (!address) {
      log_line("MQI_SERVER is not usable", error);
      return MQRC_Q_MGR_NOT_AVAILABLE;
    }
    return body(*address);
  } catch (const std::bad_alloc&) {
    return MQRC_STORAGE_NOT_AVAILABLE;
  } catch (...) {
    return MQRC_UNEXPECTED_ERROR;
  }
}

template <typename F>
MQLONG on_broker(F&& body) noexcept {
  return with_link([&](const Address& address) {
    std::unique_ptr<Link> link;
    if (MQLONG rc = Link::open(address, link)) return rc;
    return body(*link, address);
  });
}

}  // namespace

class AmqpBackend final : public Backend {
 public:
  std::string_view name() const noexcept override { return "amqp"; }

  std::span<const std::string_view> schemes() const noexcept override {
    static constexpr std::string_view kSchemes[] = {"amqp://", "amqps://"};
    return kSchemes;
  }

  MQLONG connect(std::string_view qmgr, std::unique_ptr<Session>& out) noexcept override {
    return with_link([&](const Address& address) { return AmqpSession::connect(address, qmgr, out); });
  }

  MQLONG create_qmgr(std::string_view qmgr) noexcept override {
    // Made through the nodes of a cluster, a queue manager replicates its queues by default.
    return on_broker([&](Link& link, const Address& address) {
      return create_catalogue(link, qmgr, address.endpoints.size() > 1);
    });
  }

  MQLONG remove_qmgr(std::string_view qmgr) noexcept override {
    return on_broker([&](Link& link, const Address&) {
      CatalogueKind kind = CatalogueKind::message;
      Catalogue catalogue;
      if (MQLONG rc = find_catalogue(link, qmgr, kind)) return rc;
      if (MQLONG rc = load_catalogue(link, qmgr, kind, catalogue)) return rc;
      for (const QueueDef& def : catalogue.queues) {
        if (def.type != MQQT_LOCAL) continue;
        for (const std::string& level : broker_levels(broker_queue(qmgr, def.name), def.replicated.value_or(false))) {
          MQLONG rc = link.remove(level, false);
          if (rc != MQRC_NONE && rc != MQRC_UNKNOWN_OBJECT_NAME) return rc;
        }
      }
      return remove_catalogue(link, qmgr);
    });
  }

  MQLONG start_qmgr(std::string_view qmgr) noexcept override {
    return on_broker([&](Link& link, const Address&) {
      CatalogueKind kind = CatalogueKind::message;
      return find_catalogue(link, qmgr, kind);
    });
  }

  MQLONG stop_qmgr(std::string_view qmgr) noexcept override {
    log_line("a queue manager on a broker stops only with the broker", qmgr);
    return MQRC_FUNCTION_NOT_SUPPORTED;
  }

  MQLONG qmgr_state(std::string_view qmgr, QmgrState& out) noexcept override {
    return on_broker([&](Link& link, const Address& address) {
      CatalogueKind kind = CatalogueKind::message;
      if (MQLONG rc = find_catalogue(link, qmgr, kind)) return rc;
      out.running = true;
      out.connections = 0;  // the broker does not tell a client who else is connected
      out.connections_known = false;
      out.location = masked(address);
      return MQRC_NONE;
    });
  }

  MQLONG list_qmgrs(std::vector<std::string>& out, Unreachable& why) noexcept override {
    out.clear();
    try {
      why = {"the broker backend cannot list queue managers: a broker does not tell a client its queues"};
    } catch (...) {
      return MQRC_STORAGE_NOT_AVAILABLE;
    }
    return MQRC_FUNCTION_NOT_SUPPORTED;
  }

  // Nothing of a broker's queue managers is on this machine to look at.
  Unreachable diagnose(std::string_view, MQLONG) noexcept override { return {}; }
  std::string qmgr_directory(std::string_view) const override { return {}; }

  // The broker's files are its own: a dump is this user's alone.
  MQLONG private_file_access(std::function<int(int fd)>& out) noexcept override {
    try {
      out = [](int fd) { return fchmod(fd, 0600) == 0 ? 0 : errno; };
    } catch (...) {
      return MQRC_STORAGE_NOT_AVAILABLE;
    }
    return MQRC_NONE;
  }
};

}  // namespace amqp

Backend& amqp_backend() noexcept {
  static amqp::AmqpBackend backend;
  return backend;
}

}  // namespace vxlink::mqi
