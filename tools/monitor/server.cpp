#include "tools/monitor/server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vxlink::monitor {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The numeric address of the local end of a connected socket, without brackets.
std::string local_address(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  char text[INET6_ADDRSTRLEN] = "";
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return {};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  return text;
}

struct Connection {
  explicit Connection(int socket, std::int64_t now)
      : fd(socket), local(local_address(socket)), deadline(now + Server::kRequestMs) {}
  ~Connection() { close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const int fd;
  const std::string local;
  std::int64_t deadline;  // reading: for the request head; writing: for the whole answer
  bool writing = false;
  bool closing = false;   // ends once the answer is written
  int served = 0;
  std::string received;   // at most http::kMaxHead bytes more than one head
  std::string out;
  std::size_t sent = 0;
};

// Lines on standard error for what the server refuses or drops, by kind: the first, then at most
// one a minute with the count, so that a flood of bad requests cannot flood the log.
class Refusals {
 public:
  void note(const std::string& kind, std::int64_t now) {
    Count& c = counts_[kind];
    ++c.total;
    if (c.last_ms != 0 && now - c.last_ms < 60000) return;
    c.last_ms = now;
    std::fprintf(stderr, "vxlink-monitor: %s (%lld so far)\n", kind.c_str(), static_cast<long long>(c.total));
  }

 private:
  struct Count {
    long long total = 0;
    std::int64_t last_ms = 0;
  };
  std::map<std::string, Count> counts_;
};

// Parses what `c` received; once a head is complete (or refused), the answer becomes its output.
void take_request(Connection& c, const Site& site, std::int64_t now, Refusals& refusals) {
  const http::Parsed parsed = http::parse_head(c.received);
  if (parsed.state == http::Parsed::incomplete) return;
  const http::Response response = answer(site, parsed, c.local);
  if (!response.why.empty() && response.status != 404)  // a refusal; a 503 of /healthz is an answer
    refusals.note("refused a request (" + std::to_string(response.status) + ": " + std::string(response.why) + ")", now);
  c.out = http::serialize(response, parsed.state == http::Parsed::complete && parsed.request.method == "HEAD");
  c.sent = 0;
  c.writing = true;
  c.closing = response.close || ++c.served >= Server::kRequestsPerConnection;
  c.deadline = now + Server::kWriteMs;
  if (parsed.state == http::Parsed::bad) c.received.clear();
  else c.received.erase(0, parsed.request.head_length);
}

// Reads what is there; false when the connection ended.
bool read_some(Connection& c) {
  char buffer[4096];
  const std::size_t room = http::kMaxHead - std::min(c.received.size(), http::kMaxHead);
  if (room == 0) return true;  // a full head is waiting to be parsed
  const ssize_t n = recv(c.fd, buffer, std::min(room, sizeof buffer), 0);
  if (n > 0) c.received.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

// Writes what it can; false when the connection ended or its answer is all written and it closes.
bool write_some(Connection& c, const Site& site, std::int64_t now, Refusals& refusals) {
  const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  c.sent += static_cast<std::size_t>(n);
  if (c.sent < c.out.size()) return true;
  if (c.closing) {
    shutdown(c.fd, SHUT_WR);
    return false;
  }
  c.out.clear();
  c.out.shrink_to_fit();
  c.writing = false;
  c.deadline = now + Server::kRequestMs;
  take_request(c, site, now, refusals);  // a request sent behind the last one
  return true;
}

}  // namespace

Server::Server(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int e = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0) {
    error_ = gai_strerror(e);
    return;
  }
  for (addrinfo* a = found; a != nullptr && listener_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // no SO_REUSEPORT: one monitor per port
    if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
      listener_ = fd;
    } else {
      error_ = std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(found);
}

Server::~Server() {
  if (listener_ >= 0) close(listener_);
}

int Server::port() const {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void Server::run(const Site& site, int stop_fd) {
  std::map<int, Connection> connections;
  Refusals refusals;
  std::vector<pollfd> polled;
  for (;;) {
    std::int64_t now = now_ms();
    std::int64_t next = now + 1000;
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->second.deadline <= now) {
        refusals.note(it->second.writing ? "dropped a connection that did not take its answer in time"
                                         : "dropped a connection that sent no complete request in time",
                      now);
        it = connections.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    polled.assign({pollfd{stop_fd, POLLIN, 0}, pollfd{listener_, POLLIN, 0}});
    for (const auto& [fd, c] : connections) polled.push_back(pollfd{fd, static_cast<short>(c.writing ? POLLOUT : POLLIN), 0});
    if (poll(polled.data(), polled.size(), static_cast<int>(std::max<std::int64_t>(next - now, 0))) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "vxlink-monitor: poll failed: %s\n", std::strerror(errno));
      return;
    }
    if (polled[0].revents != 0) return;
    now = now_ms();
    for (std::size_t i = 2; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      auto it = connections.find(polled[i].fd);
      Connection& c = it->second;
      bool open = (polled[i].revents & (POLLERR | POLLNVAL)) == 0;
      if (open && !c.writing) {
        open = read_some(c);
        if (open) take_request(c, site, now, refusals);
      } else if (open) {
        open = write_some(c, site, now, refusals);
      }
      if (!open) connections.erase(it);
    }
    if (polled[1].revents & POLLIN) {
      for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (connections.size() >= kConnections) {
          // Full: the connection that has waited longest for its request makes room.
          auto oldest = connections.end();
          for (auto it = connections.begin(); it != connections.end(); ++it)
            if (!it->second.writing && (oldest == connections.end() || it->second.deadline < oldest->second.deadline))
              oldest = it;
          if (oldest == connections.end()) {
            refusals.note("refused a connection: every connection is answering", now);
            close(fd);
            continue;
          }
          refusals.note("dropped the connection waiting longest for its request, to make room", now);
          connections.erase(oldest);
        }
        connections.try_emplace(fd, fd, now);
      }
    }
  }
}

}  // namespace vxlink::monitor
