// Every queue name of the limit interface, composed from the settings. Pure functions over texts,
// so that each rule can be checked on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vxlink::creditgate {

// Longest primary queue name: a longer one would be cut by the receiving side into another
// queue's name, so it is refused instead.
inline constexpr std::size_t kPrimaryNameMax = 23;

// client7 + "_CLNT_PRIM_QUE".
std::optional<std::string> client_primary_queue(std::string_view client);
// first 10 of server + "_" + branch + "_LIM_PRIM_QUE".
std::optional<std::string> server_primary_queue(std::string_view server, std::string_view branch);
// client7 + "_" + branch + "_LIMIT_PRIM_QUE".
std::optional<std::string> ibs_primary_queue(std::string_view client, std::string_view branch);

// server3 + "_" + branch3 + "_" + first 5 of the queue type + "_QUE": where a request is sent.
std::string send_request_queue(std::string_view server, std::string_view branch, std::string_view queueType);
// server3 + "_" + branch3 + "_" + tranTyp + "_QUE": where a server or IBS receiver reads.
std::string receive_request_queue(std::string_view server, std::string_view branch, std::string_view tranTyp);

}  // namespace vxlink::creditgate
