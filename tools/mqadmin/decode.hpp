// Monitor records (alerts and statistics from the transport library) made readable for an
// operator: one line per record, or one JSON object per record for scripts.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace vxlink::mqadmin {

// Describes one message taken from the alert queue: its 86-byte application header followed by
// the record text. Returns nullopt with `error` set when the message is not a monitor record.
std::optional<std::string> describe_monitor_record(std::span<const char> message, bool json, std::string& error);

}  // namespace vxlink::mqadmin
