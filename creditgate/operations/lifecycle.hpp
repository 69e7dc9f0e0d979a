// Attaching and detaching the roles of the limit interface, and the reconnection that the
// operations apply when the transport reports a broken connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "courier.h"
#include "creditgate/log.hpp"

namespace vxlink::creditgate {

enum class Role : std::uint8_t { client, server, ibsReceiver };

// The attach and exit steps behind the exported functions (statuses as there).
std::int32_t attach_client(std::string_view name, std::int32_t tempQueue);
std::int32_t attach_server(std::string_view name);
std::int32_t attach_ibs_receiver(std::string_view name);
std::int32_t exit_client(std::int32_t reason);
std::int32_t exit_server(std::int32_t reason);

// Ends the broken transport connection and attaches the role afresh under the configured names:
// new connection, descriptor tables, maximum message size, primary queue reopened; destination
// entries are dropped so that they reopen on demand. The interface stays marked attached.
// Returns the status of the attach.
std::int32_t reattach(Role role);

// Texts of one operation's reconnection, logged under its tag.
struct ReconnectTexts {
  const char* tag;
  const char* disconnected;  // logged as a warning before each attempt
  const char* failed;        // logged as an error when every round failed
};

inline constexpr int kReconnectRounds = 3;
// The pause before the second round; the third waits twice as long. LIM_RECONNECT_PAUSE_MS sets
// it (a whole number of milliseconds, at most kLongestReconnectPause); unset or anything else,
// kReconnectPause.
inline constexpr std::chrono::milliseconds kReconnectPause{500};
inline constexpr std::chrono::milliseconds kLongestReconnectPause{60000};
std::chrono::milliseconds reconnect_pause();

// The end of a failed reconnection: the failure text, the role's exit with reason 0 (none for
// the IBS receiver), and apBADVALUE.
std::int32_t give_up_reconnecting(Role role, const ReconnectTexts& texts);

// Runs call (a transport call returning a status) and, while it reports tpCONNFAIL, reattaches
// and runs it again: at most kReconnectRounds rounds, pausing a little longer before each further
// round so that a restarting queue manager can come back. Returns the status of the last call, or
// apBADVALUE when the connection could not be made again.
template <typename Call>
std::int32_t with_reconnect(Role role, const ReconnectTexts& texts, Call&& call) {
  std::int32_t status = call();
  for (int round = 1; status == tpCONNFAIL; ++round) {
    if (round > kReconnectRounds) return give_up_reconnecting(role, texts);
    log_text(texts.tag, kWarning, 1, texts.disconnected);
    if (round > 1) std::this_thread::sleep_for(reconnect_pause() * (round - 1));
    if (reattach(role) != tpSUCCESS) continue;
    log_text(texts.tag, kWarning, 1, "Successfully reconnected");
    status = call();
  }
  return status;
}

}  // namespace vxlink::creditgate
