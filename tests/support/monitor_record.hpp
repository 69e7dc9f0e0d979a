// Monitor records as the transport puts them on the alert queue: the 86-byte application header
// (version "02.00", interface "VXMON", format "XML" "01.00"), then the record text and its NUL.
#pragma once

#include "courier.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vxlink::testing {

// The message of a record whose elements inside <VXMON> are `fields`.
inline std::string monitor_message(std::string_view fields) {
  std::string message(VX_HEADER_SIZE, '\0');
  auto set = [&](std::size_t at, std::string_view value) { message.replace(at, value.size(), value); };
  set(offsetof(vxHeader, vxVersion), "02.00");
  set(offsetof(vxHeader, vxInterface), "VXMON");
  set(offsetof(vxHeader, vxInterVers), "02.00");
  set(offsetof(vxHeader, vxMsgFormat), "XML");
  set(offsetof(vxHeader, vxMsgFrmtVersion), "01.00");
  message += "<VXMON>";
  message += fields;
  message += "</VXMON>";
  message += '\0';
  return message;
}

// An error alert whose text is `text`.
inline std::string alert_message(std::string_view text) {
  return monitor_message("<MSGTYP>ALE</MSGTYP><LOCATION>LON</LOCATION><SERVICE>tpSendMsg</SERVICE>"
                         "<DATE>12222026</DATE><TIME>19:07:02</TIME><ACTION>1</ACTION><TEXT>" +
                         std::string(text) + "</TEXT>");
}

// A statistics record of `sent` messages sent by service `service`.
inline std::string statistics_message(int sent, std::string_view service) {
  return monitor_message("<MSGTYP>STM</MSGTYP><LOCATION>LON</LOCATION><DATE>12222026</DATE><TIME>19:08:00</TIME>"
                         "<SNDSTAT>" + std::to_string(sent) + "</SNDSTAT><SNDSERV>" + std::string(service) +
                         "</SNDSERV>");
}

}  // namespace vxlink::testing
