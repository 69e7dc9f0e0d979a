/*
 * Reads a monitor message into name and value pairs and prints them as a line or as JSON.
 * read_monitor_record checks the length and the interface name in the header before it gives the
 * text to the dm parser, and collects the fields in the order they come. describe_monitor_record
 * then picks as_line, which passes the values through terminal_text, or record_json, which quotes
 * names and values with json_string.
 */
#include "tools/mqadmin/decode.hpp"

#include "tools/mqadmin/text.hpp"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/bounded.hpp"
#include "courier.h"
#include "fieldmap.h"

namespace vxlink::mqadmin {
namespace {

using Fields = RecordFields;

// "ALE" and its kin name the class of the log line that raised the alert.
std::string_view class_of(std::string_view type) {
  if (type == "ALE") return "error";
  if (type == "ALI") return "information";
  if (type == "ALW") return "warning";
  if (type == "ALS") return "state";
  if (type == "ALQ") return "queue-depth";
  return "unknown";
}

// Values as a terminal may show them: a record is text from whoever put it.
std::string as_line(const Fields& fields) {
  const auto shown = [&](std::string_view name) { return terminal_text(record_value(fields, name)); };
  // Left unfiltered because it is only compared, never printed.
  const std::string type = record_value(fields, "MSGTYP");
  const std::string when = shown("DATE") + " " + shown("TIME");
  if (type == "STM") {
    std::string line = "STATS " + when + " location=" + shown("LOCATION");
    // Each direction is optional: without a SNDSTAT or RCVSTAT value, its count and service are
    // both left out.
    if (!shown("SNDSTAT").empty())
      line += " sent=" + shown("SNDSTAT") + " service=" + shown("SNDSERV");
    if (!shown("RCVSTAT").empty())
      line += " received=" + shown("RCVSTAT") + " service=" + shown("RCVSERV");
    return line;
  }
  std::string line = "ALERT " + when + " tag=" + shown("SERVICE") + " class=" +
                     std::string(class_of(type)) + " action=" + shown("ACTION");
  if (type == "ALQ") line += " depth=" + shown("QUEDEPTH");
  return line + " text=[" + shown("TEXT") + "]";
}

}  // namespace

std::string record_value(const RecordFields& fields, std::string_view name) {
  // The first field of a name wins if it occurs twice, whereas record_json writes both. A missing
  // field and an empty one look the same to the caller.
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return {};
}

bool is_statistics(const RecordFields& fields) { return record_value(fields, "MSGTYP") == "STM"; }

std::string record_json(const RecordFields& fields) {
  std::string out = "{\"record\":" + json_string(is_statistics(fields) ? "statistics" : "alert");
  for (const auto& [n, v] : fields) {
    out += ',';
    out += json_string(n);
    out += ':';
    out += json_string(v);
  }
  return out + "}";
}

std::optional<RecordFields> read_monitor_record(std::span<const char> message, std::string& error) {
  // A message of just the header is refused too, since it has no record text: 86 bytes fail, 87 go
  // on.
  if (message.size() <= VX_HEADER_SIZE) {
    error = "message shorter than its header";
    return std::nullopt;
  }
  vxHeader header;
  // Copied instead of cast, because the message buffer need not be aligned for a vxHeader.
  std::memcpy(&header, message.data(), VX_HEADER_SIZE);
  if (field_view(header.vxInterface) != "VXMON") {
    error = "not a monitor record (interface " + terminal_text(field_view(header.vxInterface)) + ")";
    return std::nullopt;
  }
  // The record is a text; a message without a terminator is read up to its end.
  const std::string body(field_view(message.subspan(VX_HEADER_SIZE)));
  dmStartParse(body.c_str());
  dmParseMsg();
  // Zeroed before the first dmGetNextField and then handed unchanged to each further call of the
  // same parse.
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  Fields fields;
  while (dmGetNextField(state, name, value) == DM_SUCCESS) fields.emplace_back(name, value);
  // Ends the parse before the result is judged, so that both the error return and the normal one
  // leave it closed.
  dmEndParse();
  if (fields.empty()) {
    error = std::string("unreadable record: ") + dmLastError();
    return std::nullopt;
  }
  return fields;
}

std::optional<std::string> describe_monitor_record(std::span<const char> message, bool json, std::string& error) {
  auto fields = read_monitor_record(message, error);
  if (!fields) return std::nullopt;
  return json ? record_json(*fields) : as_line(*fields);
}

}  // namespace vxlink::mqadmin
