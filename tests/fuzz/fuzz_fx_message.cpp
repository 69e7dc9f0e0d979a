// Any bytes as a received FX message: split into header and body as the transport does, then the
// body parsed into the rate record as the header tells. A parse that succeeds leaves only what
// the setter accepts (empty fields aside); a refused one leaves the record empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "courier/message.hpp"
#include "quotefeed.h"
#include "tests/fuzz/scratch.hpp"

namespace {

std::string field(std::int32_t number) {
  auto buffer = std::make_unique<char[]>(AP_FX_FIELD_SIZE);
  apGetFXData(number, buffer.get());
  return buffer.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const char> message(reinterpret_cast<const char*>(data), size);
  const auto parts = vxlink::courier::split_message(message);
  if (!parts) {
    if (size >= VX_HEADER_SIZE) __builtin_trap();
    return 0;
  }
  if (parts->body.size() != size - VX_HEADER_SIZE || parts->body.data() != message.data() + VX_HEADER_SIZE)
    __builtin_trap();
  vxlink::fuzz::fresh_transport();
  std::memcpy(&vxlink::courier::tpConn.last.inHeader, parts->header.data(), VX_HEADER_SIZE);
  const std::string body(parts->body.data(), parts->body.size());

  apSetFXData(AP_FX_CURRCODE, "USD");
  apSetFXData(AP_FX_RATEDATE, "20240315");
  const std::int32_t status = apParseFXRate(body.c_str());
  constexpr struct { std::int32_t number; std::size_t width; const char* alphabet; } kFields[] = {
      {AP_FX_CURRCODE, 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {AP_FX_RATEDATE, 8, "0123456789"},
      {AP_FX_SPOTRATE, 19, "0123456789."},
      {AP_FX_INCURRFLAG, 1, "YN"}};
  for (const auto& f : kFields) {
    const std::string value = field(f.number);
    if (status != tpSUCCESS && !value.empty()) __builtin_trap();
    if (!value.empty() && (value.size() != f.width || value.find_first_not_of(f.alphabet) != std::string::npos))
      __builtin_trap();
  }
  if (status != tpSUCCESS && status != tpFAILURE && status != apBADVALUE) __builtin_trap();
  return 0;
}
