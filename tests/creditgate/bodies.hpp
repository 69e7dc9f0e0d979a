// Message bodies as the record mapping reads them, and distinct sample values for record fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "creditgate/content/descriptors.hpp"
#include "creditgate/content/fields.hpp"
#include "fieldmap.h"
#include "tests/creditgate/fixture.hpp"

namespace creditgate_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of a body as the record mapping delivers them.
inline Fields parse(const std::string& body) {
  Fields fields;
  dmStartParse(body.c_str());
  dmParseMsg();
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  while (dmGetNextField(state, name, value) == DM_SUCCESS) fields.emplace_back(name, value);
  dmEndParse();
  return fields;
}

inline std::vector<std::string> names_of(const Fields& fields) {
  std::vector<std::string> names;
  for (const auto& [name, value] : fields) names.push_back(name);
  return names;
}

// The descriptor names of a loaded table, trimmed as the record mapping trims them.
inline std::vector<std::string> descriptor_order(cg::DescTable table) {
  std::vector<std::string> names;
  for (std::string name : slot_names(table)) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// A distinct value for every field: its number followed by letters, cut to its width.
inline std::string sample_value(std::int32_t number, std::size_t width) {
  return (std::to_string(number) + "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz").substr(0, width);
}

template <typename Record>
void fill(const cg::FieldTable<Record>& table, const std::function<std::int32_t(std::int32_t, const char*)>& setter) {
  for (const cg::Field& f : table.fields)
    if (f.set != 0) { ASSERT_EQ(setter(f.set, sample_value(f.set, f.size - 1).c_str()), tpSUCCESS); }
}

}  // namespace creditgate_test
