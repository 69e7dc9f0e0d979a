// The file of `mqadmin dump` and `mqadmin load`: the messages of one queue, each with its whole
// descriptor and body, so that a load puts back exactly what was dumped. Version 1:
//
//   vxlink-queue-dump 1\n
//   message MDSIZE BODYSIZE CHECK\n  MDSIZE bytes of descriptor, BODYSIZE bytes of body, \n
//   ... one such record a message, in queue order ...
//   end COUNT\n
//
// Sizes are decimal; the descriptor is the client's MQMD record as it is in memory (StrucId "MD  ",
// so MDSIZE must equal its size on the reading side); CHECK is the FNV-1a 64-bit hash of the
// descriptor and body bytes, in 16 hexadecimal digits. A reader refuses the whole file when any
// part is wrong: another first line, a size or hash that does not match, a missing end line or a
// count that is not the number of records, anything after the end line.
#pragma once

#include <mqi.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::mqadmin {

struct DumpedMessage {
  MQMD md;
  std::string body;
};

std::string encode_dump(const std::vector<DumpedMessage>& messages);

// nullopt with `error` saying what is wrong.
std::optional<std::vector<DumpedMessage>> decode_dump(std::string_view file, std::string& error);

}  // namespace vxlink::mqadmin
