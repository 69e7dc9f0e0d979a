/*
 * Packs a parse position into the caller's state bytes and reads it back: the mark at 0, the
 * generation at 4 and the next index at 8, twelve bytes in all.
 */
#include "fieldmap/cursor.hpp"

#include <cstring>

namespace vxlink::fieldmap {
namespace {

constexpr char kMark[4] = {'d', 'm', 'S', '1'};
constexpr std::size_t kGenerationAt = 4;
constexpr std::size_t kNextAt = 8;
static_assert(kNextAt + sizeof(std::uint32_t) <= DM_STATE_SIZE);

}  // namespace

std::optional<std::uint32_t> load_cursor(StateBytes state, std::uint32_t generation) noexcept {
  // The generation is not compared here, since a fresh state holds none until store_cursor writes
  // it.
  if (state[0] == '\0') return 0;
  if (std::memcmp(state.data(), kMark, sizeof kMark) != 0) return std::nullopt;
  std::uint32_t stored = 0;
  std::uint32_t next = 0;
  std::memcpy(&stored, state.data() + kGenerationAt, sizeof stored);
  std::memcpy(&next, state.data() + kNextAt, sizeof next);
  if (stored != generation) return std::nullopt;
  return next;
}

void store_cursor(StateBytes state, std::uint32_t generation, std::uint32_t next) noexcept {
  std::memcpy(state.data(), kMark, sizeof kMark);
  std::memcpy(state.data() + kGenerationAt, &generation, sizeof generation);
  std::memcpy(state.data() + kNextAt, &next, sizeof next);
}

}  // namespace vxlink::fieldmap
