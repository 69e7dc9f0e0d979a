// The steps of the FX-rate record that the put of a rate takes itself: setting the FX key and
// formatting the body. Each runs inside the boundary of its exported function, under its tag, so a
// caller inside the library sees the lines and statuses a program sees.
#pragma once

#include <cstdint>

namespace vxlink::quotefeed {

// As apSetFXKey: tpSUCCESS, or tpBADPARAM for a NULL key or one longer than 40 characters.
std::int32_t set_fx_key(const char* key) noexcept;

// As apFormatFXRate: the record as a body of format into buffer (size bytes).
std::int32_t format_fx_rate(std::int32_t format, std::int32_t size, char* buffer) noexcept;

}  // namespace vxlink::quotefeed
