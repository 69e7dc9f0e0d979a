/*
 * Keeps the fixed list of descriptor files and the memory their entries are loaded into. A
 * DescTable value serves as index into both arrays, so a file's row and its slots always belong
 * together. Nothing is read from disk here: callers take the list, then fill or read the slots
 * through the spans handed out, which refer to the one shared set of tables.
 */
#include "creditgate/content/descriptors.hpp"

#include <array>

#include "common/bounded.hpp"

namespace vxlink::creditgate {
namespace {

constexpr DescFile kFiles[] = {
    {DescTable::queReq, 1, "apQueReq_desc.dat", 8},
    {DescTable::crIss, 1, "apCrIss_desc.dat", 21},
    {DescTable::crAmd, 1, "apCrAmd_desc.dat", 16},
    {DescTable::crAct, 1, "apCrAct_desc.dat", 9},
    {DescTable::crDel, 1, "apCrDel_desc.dat", 9},
    {DescTable::facilityIss, 1, "apFacilityIss_desc.dat", 22},
    {DescTable::facilityAmd, 1, "apFacilityAmd_desc.dat", 19},
    {DescTable::qResp, 2, "apQResp_desc.dat", 33},
    {DescTable::tResp, 2, "apTResp_desc.dat", 33},
    {DescTable::facIssRcv, 3, "apFacIssRcv_desc.dat", 22},
    {DescTable::facAmdRcv, 3, "apFacAmdRcv_desc.dat", 19},
    {DescTable::ibsFacilityIss, 4, "apIBSFacilityIss_desc.dat", 18},
    {DescTable::ibsFacilityOut, 4, "apIBSFacilityOut_desc.dat", 13},
};

// Runs at compile time: a row added or moved in kFiles without the same change in DescTable stops
// the build, instead of pairing a table with another's file and capacity.
constexpr bool listed_in_enum_order() {
  for (std::size_t i = 0; i < std::size(kFiles); ++i)
    if (static_cast<std::size_t>(kFiles[i].table) != i) return false;
  return true;
}
static_assert(listed_in_enum_order(), "descriptor files are indexed by their table");

// Must be no smaller than any capacity in kFiles, where qResp and tResp have the most with 33;
// descriptor_slots takes its span from an array of this length.
constexpr std::size_t kLargestCapacity = 33;

// Zero at load: a table never loaded has only empty slots.
std::array<std::array<LimFieldDesc, kLargestCapacity>, std::size(kFiles)> tables{};

}  // namespace

std::span<const DescFile> descriptor_files() noexcept { return kFiles; }

const DescFile& descriptor_file(DescTable table) noexcept { return kFiles[static_cast<std::size_t>(table)]; }

std::span<LimFieldDesc> descriptor_slots(DescTable table) noexcept {
  return std::span<LimFieldDesc>(tables[static_cast<std::size_t>(table)]).first(descriptor_file(table).capacity);
}

std::string_view slot_name(const LimFieldDesc& slot) noexcept { return field_view(slot.name); }

}  // namespace vxlink::creditgate
