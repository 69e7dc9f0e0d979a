#include "courier/diagnosis.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/bounded.hpp"
#include "courier/conn_record.hpp"
#include "courier/log.hpp"
#include "mqi.h"

namespace vxlink::courier {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "amqp://user:secret@host/vhost" -> "amqp://user:****@host/vhost"; the password never reaches a log.
std::string masked_url(std::string url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t host_start = scheme + 3;
  const std::size_t at = url.rfind('@', url.find('/', host_start));
  if (at == std::string::npos || at < host_start) return url;
  const std::size_t colon = url.find(':', host_start);
  if (colon != std::string::npos && colon < at) url.replace(colon + 1, at - colon - 1, "****");
  return url;
}

}  // namespace

std::string store_location(std::string_view qmgr) {
  if (std::string server = env("MQI_SERVER"); !server.empty()) return masked_url(std::move(server));
  // The embedded queue manager's directory, by the client's own rule.
  const std::string name(qmgr);
  std::string dir(static_cast<std::size_t>(std::max<MQLONG>(mqStoreDirectory(name.c_str(), 0, nullptr), 0)), '\0');
  mqStoreDirectory(name.c_str(), static_cast<MQLONG>(dir.size() + 1), dir.data());
  return dir;
}

void log_failure_context(const char* tag, std::int32_t reason) {
  const std::string_view text = mqReasonText(reason);
  const std::string_view qmgr = field_view(tpConn.settings.qmgrName);
  log_f(tag, kError, 0, "Reason %ld:[%.*s] Queue manager:[%.*s] Store:[%s]", static_cast<long>(reason),
        static_cast<int>(text.size()), text.data(), static_cast<int>(qmgr.size()), qmgr.data(),
        store_location(qmgr).c_str());
}

}  // namespace vxlink::courier
