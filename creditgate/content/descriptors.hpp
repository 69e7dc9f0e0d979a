// The descriptor tables: per message, the field names in message order, as loaded from the
// role's descriptor files. Each table has a fixed capacity; the format walks read every slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxlink::creditgate {

// One entry in memory: the 16 name bytes of a file record and a terminator, the three attribute
// bytes copied unchanged (their meaning belongs to the record mapping), and a terminator.
struct LimFieldDesc {
  char name[17];
  char attributes[3];
  char end;
};
static_assert(sizeof(LimFieldDesc) == 21);

// Size of one record of a descriptor file: 16 name bytes padded with blanks or NULs, 3 attribute
// bytes, one ignored byte.
inline constexpr std::size_t kDescRecordSize = (sizeof LimFieldDesc::name - 1) + sizeof LimFieldDesc::attributes + 1;
static_assert(kDescRecordSize == 20);

enum class DescTable : std::uint8_t {
  queReq, crIss, crAmd, crAct, crDel, facilityIss, facilityAmd,  // credit client
  qResp, tResp,                                                  // limit server
  facIssRcv, facAmdRcv,                                          // IBS receiver
  ibsFacilityIss, ibsFacilityOut,                                // IBS client
};

struct DescFile {
  DescTable table;
  std::int32_t role;  // 1 credit client, 2 limit server, 3 IBS receiver, 4 IBS client
  std::string_view file;
  std::size_t capacity;
};

// Every table in loading order.
std::span<const DescFile> descriptor_files() noexcept;
const DescFile& descriptor_file(DescTable table) noexcept;

// The slots of a table, as many as its capacity.
std::span<LimFieldDesc> descriptor_slots(DescTable table) noexcept;

// The text of a slot's name: up to its first NUL (blank padding is kept; the formats compare by
// prefix and the record mapping trims it).
std::string_view slot_name(const LimFieldDesc& slot) noexcept;

}  // namespace vxlink::creditgate
