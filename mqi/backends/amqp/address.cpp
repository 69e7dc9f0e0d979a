#include "mqi/backends/amqp/address.hpp"

#include "mqi/core/decimal.hpp"
#include "mqi/core/log.hpp"

#include "common/prefix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqi::amqp {

// Clears the capacity, not just the size, since a longer earlier text may remain behind the
// current end. explicit_bzero is used because a plain memset before the memory is released may be
// optimized away.
void wipe(std::string& text) noexcept {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
  wipe(text_);
  text_ = std::move(other.text_);
  // A moved-from short string can still hold its characters inside the object, so the source is
  // wiped too.
  wipe(other.text_);
  return *this;
}

void Secret::assign(std::string_view text) {
  wipe(text_);
  text_.reserve(text.size());  // a new buffer, if any, before the bytes arrive: no uncleared old one
  text_.assign(text);
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  // Decoding never lengthens the text, so this one reservation prevents a regrowth that would
  // leave a partial copy in freed memory.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%4" at the end is refused. "%2F" gives 2 * 16 + 15 = 47, the slash.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

namespace {

// The first line of the password file into `out`, read through one buffer that is cleared after.
// Returns why it cannot be read (naming the file, so that the operator sees which one), or "". A
// file that is not a regular one (a FIFO, a device) is refused before any read, so it can neither
// hang nor feed endless bytes.
std::string read_first_line(const char* path, Secret& out) {
  const auto unreadable = [&](int error) {
    return "the file MQI_PASSWORD_FILE names (" + std::string(path) + ") cannot be read: " + std::strerror(error);
  };
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unreadable(errno);
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "MQI_PASSWORD_FILE (" + std::string(path) + ") does not name a regular file";
  }
  // Used, but said: a secret others can read, or reached through a link, is not kept secret.
  struct stat named{};
  if (lstat(path, &named) == 0 && S_ISLNK(named.st_mode))
    log_line("MQI_PASSWORD_FILE is a symbolic link", path);
  if (st.st_mode & (S_IRGRP | S_IROTH)) log_line("MQI_PASSWORD_FILE may be read by other users", path);
  std::array<char, 4096> buffer;
  std::size_t length = 0;
  ssize_t n = 0;
  while (length < buffer.size() && (n = read(fd, buffer.data() + length, buffer.size() - length)) > 0)
    length += static_cast<std::size_t>(n);
  const int read_error = n < 0 ? errno : 0;
  close(fd);
  std::string_view text(buffer.data(), length);
  std::size_t end = text.find('\n');
  std::string why;
  if (n < 0) why = unreadable(read_error);
  else if (length == 0) why = "the file MQI_PASSWORD_FILE names (" + std::string(path) + ") is empty";
  else if (end == std::string_view::npos && length == buffer.size()) why = "the first line of MQI_PASSWORD_FILE is too long";
  if (why.empty()) {
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.assign(line);
  }
  explicit_bzero(buffer.data(), buffer.size());
  return why;
}

std::optional<Address> failed(std::string& error, const char* why) {
  error = why;
  return std::nullopt;
}

}  // namespace

std::optional<Address> parse_address(std::string_view url, std::string& error) {
  Address a;
  if (begins_with(url, "amqps://")) {
    a.tls = true;
    url.remove_prefix(8);
  } else if (begins_with(url, "amqp://")) {
    url.remove_prefix(7);
  } else {
    return failed(error, "the URL does not begin with amqp:// or amqps://");
  }
  std::size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : url.substr(slash + 1);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return failed(error, "the URL names no user");
  std::string_view userinfo = authority.substr(0, at), hostport = authority.substr(at + 1);
  std::size_t colon = userinfo.find(':');
  auto user = percent_decoded(userinfo.substr(0, colon));
  auto password = colon == std::string_view::npos ? std::optional<std::string>("")
                                                  : percent_decoded(userinfo.substr(colon + 1));
  if (password) {
    a.password.assign(*password);
    wipe(*password);
  }
  if (!user || !password || user->empty()) return failed(error, "the user or password of the URL is malformed");
  a.user = std::move(*user);
  const int default_port = a.tls ? 5671 : 5672;
  for (std::size_t from = 0; from <= hostport.size();) {
    std::size_t comma = std::min(hostport.find(',', from), hostport.size());
    std::string_view one = hostport.substr(from, comma - from);
    from = comma + 1;
    std::size_t port_colon = one.rfind(':');
    Endpoint e{std::string(one.substr(0, port_colon)), default_port};
    if (e.host.empty()) return failed(error, "the URL names no host");
    if (port_colon != std::string_view::npos) {
      const auto port = decimal_within(one.substr(port_colon + 1), 1, 65535);
      if (!port) return failed(error, "the port of the URL is not a number from 1 to 65535");
      e.port = *port;
    }
    a.endpoints.push_back(std::move(e));
  }
  if (!path.empty()) {
    auto vhost = percent_decoded(path);
    if (!vhost) return failed(error, "the virtual host of the URL is malformed");
    a.vhost = std::move(*vhost);
  }
  return a;
}

namespace {

// The whole seconds variable `name` sets into `seconds`, which keeps its default when it is unset
// or empty; false when it is no number from 1 to 3600.
bool seconds_setting(const char* name, int& seconds) {
  const char* value = std::getenv(name);
  if (!value || !*value) return true;
  const auto parsed = decimal_within(std::string_view(value), 1, 3600);
  if (parsed) seconds = *parsed;
  return parsed.has_value();
}

}  // namespace

std::optional<Address> configured_address(std::string& error) {
  const char* server = std::getenv("MQI_SERVER");
  auto a = parse_address(server ? server : "", error);
  if (!a) return a;
  if (!seconds_setting("MQI_REQUEST_TIMEOUT", a->request_seconds))
    return failed(error, "MQI_REQUEST_TIMEOUT is not a number of seconds from 1 to 3600");
  if (!seconds_setting("MQI_HEARTBEAT", a->heartbeat_seconds))
    return failed(error, "MQI_HEARTBEAT is not a number of seconds from 1 to 3600");
  if (const char* order = std::getenv("MQI_NODE_ORDER"); order && *order) {
    if (std::string_view(order) != "spread" && std::string_view(order) != "listed")
      return failed(error, "MQI_NODE_ORDER is neither spread nor listed");
    a->spread = std::string_view(order) == "spread";
  }
  if (!a->password.empty()) return a;
  if (const char* password = std::getenv("MQI_PASSWORD"); password && *password) {
    a->password.assign(password);
  } else if (const char* file = std::getenv("MQI_PASSWORD_FILE"); file && *file) {
    if (std::string why = read_first_line(file, a->password); !why.empty()) return failed(error, why.c_str());
  }
  return a;
}

// The four stars stand for a password of any length. With only set, just that endpoint is printed.
std::string masked(const Address& a, std::optional<std::size_t> only) {
  std::string url = a.tls ? "amqps://" : "amqp://";
  url += a.user;
  if (!a.password.empty()) url += ":****";
  url += "@";
  for (std::size_t i = 0; i < a.endpoints.size(); ++i) {
    if (only && i != *only) continue;
    // A trailing @ means that no endpoint has been written yet; testing the index instead would
    // put a comma first when earlier endpoints are skipped.
    if (url.back() != '@') url += ",";
    url += a.endpoints[i].host + ":" + std::to_string(a.endpoints[i].port);
  }
  url += "/" + (a.vhost == "/" ? "" : a.vhost);
  return url;
}

}  // namespace vxlink::mqi::amqp
