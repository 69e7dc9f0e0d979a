// The 86-byte application header that courier puts in front of every body (vxHeader in
// courier.h): made from an operator's options for put --header, and recognised and shown by
// get and browse.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vxlink::mqadmin {

struct HeaderFields {
  std::string version = "02.00";
  std::string interface;
  std::string interface_version = "01.00";
  std::string format = "XML";
  std::string format_version = "01.00";
  std::string key = "00000";
};

// The header bytes, or nullopt with `error` naming the field that does not fit its width.
std::optional<std::string> make_header(const HeaderFields& fields, std::string& error);

// The fields when `message` begins with a header: a version "NN.NN" with its terminator and
// printable texts in every field. nullopt for any other message.
std::optional<HeaderFields> read_header(std::span<const char> message);

// HEADER(VERSION(..) INTERFACE(..) ...) on one line, texts quoted.
std::string describe_header(const HeaderFields& h);

}  // namespace vxlink::mqadmin
