// Where the broker is and who logs in: MQI_SERVER=amqp[s]://user[:password]@host[:port][/vhost],
// or, for the nodes of a cluster, several hosts: amqp://user@h1:5672,h2:5673,h3/vhost.
// The password comes from the URL, else MQI_PASSWORD, else the first line of the file named by
// MQI_PASSWORD_FILE. The password is kept only here, for the one connection being made, handed to
// the login and cleared when the address goes; every text meant for people shows the URL through
// masked(), with the password replaced by "****". How long the broker may stay silent comes from
// MQI_REQUEST_TIMEOUT and MQI_HEARTBEAT, where a process starts from MQI_NODE_ORDER.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqi::amqp {

// Clears every byte `text` holds, its unused capacity included.
void wipe(std::string& text) noexcept;

// A password in one place: never copied, and its bytes cleared (explicit_bzero) when it is
// replaced, moved away or destroyed, so that no freed memory keeps it.
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { wipe(text_); }

  void assign(std::string_view text);
  const char* c_str() const noexcept { return text_.c_str(); }
  std::string_view view() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }

 private:
  std::string text_;
};

struct Endpoint {
  std::string host;
  int port = 5672;           // 5671 for amqps
};

struct Address {
  bool tls = false;          // amqps://: TLS, the peer checked against MQI_SSL_CAFILE
  std::string user;
  Secret password;
  std::vector<Endpoint> endpoints;  // at least one: the nodes in the order the URL gives them
  std::string vhost = "/";   // percent-decoded; "/" when the URL has no path
  // The longest a request waits for the broker's answer (a publish for its confirm included);
  // then the connection breaks.
  int request_seconds = 30;
  // The AMQP heartbeat offered to the broker: a peer silent for two of these is gone.
  int heartbeat_seconds = 60;
  // Where a process's first connection starts: at the node its process id picks (spread), or at
  // the first one listed (MQI_NODE_ORDER=listed).
  bool spread = true;
};

// Parses a URL (%XX escapes decoded in user, password and vhost). nullopt when the scheme,
// user, host or port is missing or malformed, or an escape is bad; `error` says which.
std::optional<Address> parse_address(std::string_view url, std::string& error);

// The address MQI_SERVER names, with the password filled from the environment when the URL has
// none, the timings MQI_REQUEST_TIMEOUT and MQI_HEARTBEAT set (whole seconds, 1 to 3600) and
// MQI_NODE_ORDER (spread or listed). nullopt (with `error`) when MQI_SERVER, a timing or the order
// is malformed or the password file is unreadable.
std::optional<Address> configured_address(std::string& error);

// The value of a hex digit, or -1.
int hex_digit(char c) noexcept;

// `text` with its %XX escapes decoded; nullopt when an escape is bad or cut.
std::optional<std::string> percent_decoded(std::string_view text);

// amqp[s]://user:****@host:port[,host:port...]/vhost, or without ":****" when there is no
// password; with `only`, that one endpoint alone.
std::string masked(const Address& address, std::optional<std::size_t> only = std::nullopt);

}  // namespace vxlink::mqi::amqp
