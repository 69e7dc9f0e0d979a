// The caller's parse state: DM_STATE_SIZE bytes that the caller zeroes (first byte) before the
// first dmGetNextField of a parse and hands back unchanged. It carries a mark, the generation of
// the body it walks and the index of the next field, so a state from an earlier body, or bytes
// that were never a state, are told apart from a fresh one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fieldmap.h"

namespace vxlink::fieldmap {

using StateBytes = std::span<char, DM_STATE_SIZE>;

// Index of the next field: 0 for a fresh state (first byte 0), the stored index for a state of
// this generation, nothing for any other bytes.
std::optional<std::uint32_t> load_cursor(StateBytes state, std::uint32_t generation) noexcept;

void store_cursor(StateBytes state, std::uint32_t generation, std::uint32_t next) noexcept;

}  // namespace vxlink::fieldmap
