// Field tables: for each record, one row per field with its name in messages, the numbers by
// which the setter and the getter address it, and where the member lies. The set and get
// routines, the format walks and the parsers all read these tables; no code names a field twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "creditgate/content/records.hpp"

namespace vxlink::creditgate {

// 0 is never a field number: it marks the side on which a field has none.
inline constexpr std::int32_t kNoNumber = 0;

// One member of a record, with its public numbers (the LIM_*, FAC_*, IBSISS_* and IBSOUT_* macros
// of creditgate.h).
struct Field {
  std::string_view name;  // name in messages; empty for a member that never travels
  std::int32_t set;       // number accepted by the setter, kNoNumber for none
  std::int32_t get;       // number accepted by the getter, kNoNumber for none
  std::size_t offset;     // of the member within its record
  std::size_t size;       // of the member: the width plus the terminator
};

// The fields of one record type. Lookups give nullptr when nothing matches.
template <typename Record>
struct FieldTable {
  std::span<const Field> fields;

  const Field* by_set(std::int32_t number) const noexcept {
    return find([&](const Field& f) { return number != kNoNumber && f.set == number; });
  }
  const Field* by_get(std::int32_t number) const noexcept {
    return find([&](const Field& f) { return number != kNoNumber && f.get == number; });
  }
  // The first field whose name is exactly name.
  const Field* by_name(std::string_view name) const noexcept {
    return find([&](const Field& f) { return !name.empty() && f.name == name; });
  }

  static std::span<char> member(Record& record, const Field& f) noexcept {
    return {reinterpret_cast<char*>(&record) + f.offset, f.size};
  }
  static std::span<const char> member(const Record& record, const Field& f) noexcept {
    return {reinterpret_cast<const char*>(&record) + f.offset, f.size};
  }

 private:
  template <typename Pred>
  const Field* find(Pred pred) const noexcept {
    for (const Field& f : fields)
      if (pred(f)) return &f;
    return nullptr;
  }
};

extern const FieldTable<LimRequest> kRequestFields;
extern const FieldTable<LimResponse> kResponseFields;  // the fields outside the rows
extern const FieldTable<LimRow> kRowFields;
extern const FieldTable<FacIssData> kFacIssFields;
extern const FieldTable<FacAmdData> kFacAmdFields;
extern const FieldTable<IBSFacIssData> kIBSFacIssFields;
extern const FieldTable<IBSFacOutData> kIBSFacOutFields;

// Stores value into a member, cut to the member's width; the rest of the member is zeroed.
void store_field(std::span<char> member, std::string_view value) noexcept;

// Copies a member's text into out: at most out.size() - 1 characters, the rest NULs.
void load_field(std::span<const char> member, std::span<char> out) noexcept;

}  // namespace vxlink::creditgate
