/*
 * Drives the C calls from plain lists: write_body turns the items into one message, opening and
 * closing groups as it goes, and read_body collects a body's fields until a call stops succeeding.
 */
#include "tests/fieldmap/body_io.hpp"

#include <array>

#include "fieldmap.h"

namespace fieldmap_test {

Written write_body(std::int32_t size, const std::string& message, const std::vector<Item>& items) {
  dmStartFormat(size, message.c_str());
  const std::string* open = nullptr;
  for (const Item& item : items) {
    // A change of group closes the open one before the next starts: F001, F001, F002 closes F001
    // after its second field. The pointer refers into items, which outlives the loop.
    if (open && *open != item.group) {
      dmEndGroup(open->c_str());
      open = nullptr;
    }
    if (!open && !item.group.empty()) {
      dmStartGroup(item.group.c_str());
      open = &item.group;
    }
    dmPutNextField(item.name.c_str(), item.value.c_str());
  }
  if (open) dmEndGroup(open->c_str());
  std::vector<char> out(static_cast<std::size_t>(size), 'X');
  const std::int32_t status = dmEndFormat(out.data(), message.c_str());
  return {status, out.data()};
}

Read read_body(const std::string& body) {
  Read read{};
  dmStartParse(body.c_str());
  read.parse_status = dmParseMsg();
  std::array<char, DM_STATE_SIZE> state{};
  std::array<char, 64> name{};
  std::array<char, DM_VALUE_MAX + 1> value{};
  while ((read.last_status = dmGetNextField(state.data(), name.data(), value.data())) == DM_SUCCESS)
    read.fields.emplace_back(name.data(), value.data());
  dmEndParse();
  return read;
}

}  // namespace fieldmap_test
