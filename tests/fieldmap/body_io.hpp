// Test helpers: build a body through the C calls from a list of fields, and read one back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fieldmap_test {

// A field as a caller puts it; fields with the same non-empty group, one after another, form one
// group (dmStartGroup before the first, dmEndGroup after the last).
struct Item {
  std::string group;
  std::string name;
  std::string value;
};

struct Written {
  std::int32_t status;  // of dmEndFormat
  std::string body;     // the terminated text in the output buffer
};

Written write_body(std::int32_t size, const std::string& message, const std::vector<Item>& items);

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Read {
  std::int32_t parse_status;  // of dmParseMsg
  std::int32_t last_status;   // the dmGetNextField result that ended the loop
  Fields fields;
};

// dmStartParse, dmParseMsg and dmGetNextField until it returns other than DM_SUCCESS (with a
// 64-byte name and a 212-byte value buffer, as the callers have), then dmEndParse.
Read read_body(const std::string& body);

}  // namespace fieldmap_test
