// Monitor records (alerts and statistics from the transport library) made readable for an
// operator: one line per record, or one JSON object per record for scripts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlink::mqadmin {

// The fields of one record, in the order of the record.
using RecordFields = std::vector<std::pair<std::string, std::string>>;

// Reads one message taken from the alert queue: its 86-byte application header followed by the
// record text. Returns nullopt with `error` set when the message is not a monitor record.
std::optional<RecordFields> read_monitor_record(std::span<const char> message, std::string& error);

// read_monitor_record, described as one readable line or one JSON object.
std::optional<std::string> describe_monitor_record(std::span<const char> message, bool json, std::string& error);

// {"record":"alert"|"statistics", FIELD: value, ...}
std::string record_json(const RecordFields& fields);
// The value of the field `name` ("" without one); whether the record is a statistics record.
std::string record_value(const RecordFields& fields, std::string_view name);
bool is_statistics(const RecordFields& fields);

}  // namespace vxlink::mqadmin
