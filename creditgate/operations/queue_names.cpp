/*
 * Cuts the settings to fixed lengths and joins them with fixed endings; primary names also pass
 * one length check, request queue names do not.
 */
#include "creditgate/operations/queue_names.hpp"

namespace vxlink::creditgate {
namespace {

std::string_view first(std::string_view text, std::size_t n) { return text.substr(0, n); }

std::optional<std::string> primary(std::string name) {
  if (name.size() > kPrimaryNameMax) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> client_primary_queue(std::string_view client) {
  return primary(std::string(first(client, 7)) + "_CLNT_PRIM_QUE");
}

std::optional<std::string> server_primary_queue(std::string_view server, std::string_view branch) {
  return primary(std::string(first(server, 10)) + "_" + std::string(branch) + "_LIM_PRIM_QUE");
}

// A three-character branch and the endings take 19 characters, so a four-character client gives 23
// and passes, a five-character one 24 and nullopt.
std::optional<std::string> ibs_primary_queue(std::string_view client, std::string_view branch) {
  return primary(std::string(first(client, 7)) + "_" + std::string(branch) + "_LIMIT_PRIM_QUE");
}

std::string send_request_queue(std::string_view server, std::string_view branch, std::string_view queueType) {
  return std::string(first(server, 3)) + "_" + std::string(first(branch, 3)) + "_" +
         std::string(first(queueType, 5)) + "_QUE";
}

// tranTyp goes in whole, so this matches the name from send_request_queue only when it equals the
// queue type cut to five characters.
std::string receive_request_queue(std::string_view server, std::string_view branch, std::string_view tranTyp) {
  return std::string(first(server, 3)) + "_" + std::string(first(branch, 3)) + "_" + std::string(tranTyp) + "_QUE";
}

}  // namespace vxlink::creditgate
