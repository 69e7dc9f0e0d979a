// The limit records as the creditgate targets see them: every field set from the input through
// the exported setters, and every field read back through the exported getters into buffers of
// exactly the size the getter needs, so that AddressSanitizer sees a byte written past them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "creditgate/content/fields.hpp"
#include "creditgate.h"

namespace vxlink::fuzz {

namespace cg = vxlink::creditgate;

// Hands out the input's bytes as field values, cycling, each cut at a NUL as a C caller's text is.
class Values {
 public:
  explicit Values(std::string_view bytes) : bytes_(bytes) {}
  std::string next(std::size_t width) {
    std::string value;
    for (std::size_t i = 0; i < width && !bytes_.empty(); ++i) {
      const char c = bytes_[at_++ % bytes_.size()];
      if (c == '\0') break;
      value += c;
    }
    return value;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

template <typename Record>
void set_all(const cg::FieldTable<Record>& table, std::int32_t (*setter)(std::int32_t, const char*), Values& values) {
  for (const cg::Field& f : table.fields)
    if (f.set != 0) setter(f.set, values.next(f.size).c_str());
}

// Fills every record, with rows responses carries.
inline void fill_records(Values& values, int rows) {
  set_all(cg::kRequestFields, apbsSetLimitData, values);
  apbsSetLimitData(LIM_CLEAR_RESPONSE, nullptr);
  set_all(cg::kResponseFields, apbsSetLimitData, values);
  for (int r = 0; r < rows; ++r) {
    apbsSetLimitData(LIM_NEXT_ROW, nullptr);
    set_all(cg::kRowFields, apbsSetLimitData, values);
  }
  set_all(cg::kFacIssFields, apSetFacIssData, values);
  set_all(cg::kFacAmdFields, apSetFacAmdData, values);
  set_all(cg::kIBSFacIssFields, apSetIBSFacIssData, values);
  set_all(cg::kIBSFacOutFields, apSetIBSFacOutData, values);
}

// The text of one getter call into a buffer of exactly size bytes; traps on a missing terminator.
template <typename Get>
std::string read_exact(std::size_t size, Get&& get) {
  auto buffer = std::make_unique<char[]>(size);
  std::memset(buffer.get(), 'x', size);
  get(buffer.get());
  if (strnlen(buffer.get(), size) == size) __builtin_trap();
  return buffer.get();
}

// Reads every field of a record with its getter; returns true when all are empty.
template <typename Record>
bool limit_fields_empty(const cg::FieldTable<Record>& table) {
  bool empty = true;
  for (const cg::Field& f : table.fields)
    if (f.get != 0)
      empty &= read_exact(f.size, [&](char* b) { apbsGetLimitData(f.get, b, static_cast<std::int32_t>(f.size)); })
                   .empty();
  return empty;
}

template <typename Record>
bool facility_fields_empty(const cg::FieldTable<Record>& table, std::int32_t (*getter)(std::int32_t, char*)) {
  bool empty = true;
  for (const cg::Field& f : table.fields)
    if (f.get != 0) empty &= read_exact(f.size, [&](char* b) { getter(f.get, b); }).empty();
  return empty;
}

}  // namespace vxlink::fuzz
