// The monitor's HTTP server: one thread that polls the listening socket and every connection,
// so that no client, however slow, holds a worker that /metrics would wait for. Its bounds:
// kConnections connections at once (a new one, when all are taken, replaces the connection that
// has waited longest for its request to complete); a request head of http::kMaxHead bytes that
// must be complete within kRequestMs of the connection being ready for it (which bounds the idle
// time of a kept-alive connection too); an answer that must be taken within kWriteMs; and
// kRequestsPerConnection requests on one connection. Connections past a bound are dropped.
#pragma once

#include "tools/monitor/site.hpp"

#include <string>

namespace vxlink::monitor {

class Server {
 public:
  static constexpr std::size_t kConnections = 64;
  static constexpr int kRequestMs = 5000;
  static constexpr int kWriteMs = 10000;
  static constexpr int kRequestsPerConnection = 100;

  // Listens on host:port (port 0: a free one). Check listening(); on failure error() says why.
  Server(const std::string& host, int port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool listening() const { return listener_ >= 0; }
  const std::string& error() const { return error_; }
  int port() const;

  // Serves `site` until `stop_fd` becomes readable.
  void run(const Site& site, int stop_fd);

 private:
  int listener_ = -1;
  std::string error_;
};

}  // namespace vxlink::monitor
