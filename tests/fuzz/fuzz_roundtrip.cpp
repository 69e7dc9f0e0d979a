// Bytes read as a list of calls: whatever the writer accepts into a message that fits must read
// back as the same fields, in the same order, byte for byte.
//
// Input: byte 0 picks the message name; then records of a kind byte (0 field, 1 group start,
// 2 group end), a length byte and that many name bytes, and for a field a length byte (times 2)
// and that many value bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fieldmap.h"
#include "fieldmap/shared_rules.hpp"

namespace {

struct Input {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool more() const { return at < end; }
  std::uint8_t byte() { return at < end ? *at++ : 0; }
  std::string text(std::size_t length) {
    const std::size_t n = std::min(length, static_cast<std::size_t>(end - at));
    std::string out(reinterpret_cast<const char*>(at), n);
    at += n;
    return out;
  }
};

std::string trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vxlink::fieldmap::kMessageNames;
  Input in{data, data + size};
  const std::string message(kMessageNames[in.byte() % kMessageNames.size()]);
  constexpr std::int32_t kSize = 25000;

  std::vector<std::pair<std::string, std::string>> expected;
  dmStartFormat(kSize, message.c_str());
  while (in.more()) {
    const std::uint8_t kind = in.byte() % 3;
    // Texts pass the C calls up to their first NUL, as a caller's would.
    const std::string name = in.text(in.byte()).c_str();
    if (kind == 1) {
      dmStartGroup(name.c_str());
    } else if (kind == 2) {
      dmEndGroup(name.c_str());
    } else {
      const std::string value = in.text(in.byte() * 2u).c_str();
      if (dmPutNextField(name.c_str(), value.c_str()) == DM_SUCCESS)
        expected.emplace_back(trimmed(name), value);
    }
  }
  std::vector<char> body(kSize);
  if (dmEndFormat(body.data(), message.c_str()) != DM_SUCCESS) return 0;

  dmStartParse(body.data());
  if (dmParseMsg() != DM_SUCCESS) __builtin_trap();
  char state[DM_STATE_SIZE] = {};
  char name[DM_NAME_MAX + 1];
  char value[DM_VALUE_MAX + 1];
  std::size_t i = 0;
  while (dmGetNextField(state, name, value) == DM_SUCCESS) {
    if (i >= expected.size() || expected[i].first != name ||
        expected[i].second.substr(0, DM_VALUE_MAX) != value)
      __builtin_trap();
    ++i;
  }
  if (i != expected.size()) __builtin_trap();
  dmEndParse();
  return 0;
}
