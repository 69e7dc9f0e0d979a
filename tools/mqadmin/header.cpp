/*
 * Converts between HeaderFields and the fixed-width record in front of a body, with one member
 * table behind all three functions. make_header copies each text to its offset, read_header takes
 * it from the same place, and describe_header prints in table order. A row added to the table
 * therefore changes writing, recognition and display together.
 */
#include "tools/mqadmin/header.hpp"

#include "tools/mqadmin/text.hpp"

#include "common/bounded.hpp"
#include "courier.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace vxlink::mqadmin {
namespace {

// Every field of the header, with its name for operators and its place in the record.
struct Member {
  const char* name;
  std::string HeaderFields::*value;
  std::size_t offset, width;
};
// Offset and width come from vxHeader itself, so the table follows any change of its layout.
#define VX_MEMBER(name, value, field) \
  Member { name, &HeaderFields::value, offsetof(vxHeader, field), sizeof(vxHeader::field) }
const Member kMembers[] = {
    VX_MEMBER("VERSION", version, vxVersion),
    VX_MEMBER("INTERFACE", interface, vxInterface),
    VX_MEMBER("INTERVERS", interface_version, vxInterVers),
    VX_MEMBER("FORMAT", format, vxMsgFormat),
    VX_MEMBER("FORMATVERS", format_version, vxMsgFrmtVersion),
    VX_MEMBER("KEY", key, vxInterMsgKey),
};
#undef VX_MEMBER
// The size checks use VX_HEADER_SIZE; this equality keeps every offset and width inside that many
// bytes.
static_assert(sizeof(vxHeader) == VX_HEADER_SIZE);

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

std::optional<std::string> make_header(const HeaderFields& fields, std::string& error) {
  // The zero fill ends and pads each text shorter than its field.
  std::string out(VX_HEADER_SIZE, '\0');
  for (const Member& m : kMembers) {
    const std::string& v = fields.*m.value;
    // A text as wide as its field fills it without terminator, as courier's setters do.
    if (v.size() > m.width || !printable(v)) {
      error = std::string(m.name) + " must be printable and at most " + std::to_string(m.width) + " characters";
      return std::nullopt;
    }
    std::memcpy(out.data() + m.offset, v.data(), v.size());
  }
  return out;
}

std::optional<HeaderFields> read_header(std::span<const char> message) {
  // subspan below needs its whole range inside the message.
  if (message.size() < VX_HEADER_SIZE) return std::nullopt;
  HeaderFields h;
  for (const Member& m : kMembers) {
    h.*m.value = std::string(field_view(message.subspan(m.offset, m.width)));
    if (!printable(h.*m.value)) return std::nullopt;
  }
  const std::string& v = h.version;
  // "02.00" passes, "2.00" and "02-00" do not. This pattern keeps most ordinary printable bodies
  // from passing as a header.
  bool looks = v.size() == 5 && std::isdigit(static_cast<unsigned char>(v[0])) &&
               std::isdigit(static_cast<unsigned char>(v[1])) && v[2] == '.' &&
               std::isdigit(static_cast<unsigned char>(v[3])) && std::isdigit(static_cast<unsigned char>(v[4]));
  if (!looks) return std::nullopt;
  return h;
}

std::string describe_header(const HeaderFields& h) {
  std::string out = "HEADER(";
  for (const Member& m : kMembers) out += std::string(&m == kMembers ? "" : " ") + m.name + "(" + quoted(h.*m.value) + ")";
  return out + ")";
}

}  // namespace vxlink::mqadmin
