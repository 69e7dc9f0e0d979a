// The log: one time-stamped, tagged entry per event in the daily log file, filtered by the log
// level, with standard output standing in while no file is open. The formatting functions are
// pure so that the exact bytes can be checked.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "courier.h"

namespace vxlink::courier {

// Operators' monitors match the log's texts byte for byte, so some wording that looks wrong stays
// as it is, on purpose: the trailing blank of the tag "tpOpenQ " (queues.cpp), and the line end at
// the end of "Connection to MQSeries %s Failed with reason %ld\n" (conn.cpp), of the MQOPEN, "unable
// to open ..." and queue-depth failure texts (queues.cpp, send.cpp, depth.cpp), and on both sides
// of "\nMessage Size invalid. Value is %d\n" (header.cpp). printable_text keeps those edge line
// ends of the library's own texts.

// Message classes, written as the letters "EIWSQ".
inline constexpr std::int32_t kError = TP_CLASS_ERROR;
inline constexpr std::int32_t kInfo = TP_CLASS_INFO;
inline constexpr std::int32_t kWarning = TP_CLASS_WARNING;
inline constexpr std::int32_t kState = TP_CLASS_STATE;
inline constexpr std::int32_t kQueueDepth = TP_CLASS_QUEUE_DEPTH;

std::tm local_now() noexcept;

// "Fri Mar 15 10:15:02": English names whatever the locale, day right-aligned in 3 columns.
std::string log_time_text(const std::tm& when);
// Who wrote an entry's text: the transport itself, whose texts may begin or end with a line end
// of their own, or a caller of tpLogInfo and tpWriteLogInfo, whose text may carry anything.
enum class TextFrom { library, caller };

// text with every control byte but the tab written as \xHH, so that bytes from outside (a header,
// a message field, a queue name) cannot forge log lines or drive a terminal. keepEdgeLineEnds
// keeps a line end that begins or ends the text: the library's own texts carry them there.
std::string printable_text(std::string_view text, bool keepEdgeLineEnds);
// "\n[time]:[tag right-aligned, cut to 15]-C:A\n\t[text]", tag and text made printable (the
// edge line ends of a library text kept); classes outside 0..4 and actions outside 0..11 are
// written as '?'.
std::string log_entry_text(const std::tm& when, std::string_view tag, std::int32_t msgClass,
                           std::int32_t action, std::string_view text, TextFrom from = TextFrom::library);
// The box written before the first entry of each opening of a log file.
std::string log_banner_text(const std::tm& when);
// "VX" + month + day + four-digit year + ".log".
std::string daily_log_name(const std::tm& when);

// How an open or a put made inside the transport writes its own lines. A monitor record put for a
// log line must not raise alerts of its own: its open writes no failure line (the record's sender
// writes its own), and its put writes only its failure line, straight to the log.
enum class OwnLines { logged, quiet };

// Whether the log level lets an entry of this class through.
bool level_lets_through(std::int32_t level, std::int32_t msgClass) noexcept;

// tpLogInfo and tpWriteLogInfo for the library itself. write_log always returns tpSUCCESS;
// log_info returns tpSUCCESS, or, while alerts are wanted, the status of send_alert.
std::int32_t log_info(std::string_view tag, std::int32_t msgClass, std::int32_t action, std::string_view text,
                      TextFrom from = TextFrom::library) noexcept;
std::int32_t write_log(std::string_view tag, std::int32_t msgClass, std::int32_t action, std::string_view text,
                       TextFrom from = TextFrom::library) noexcept;

// printf-style forms of the two, and the formatting they use.
std::int32_t log_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));
std::int32_t write_f(const char* tag, std::int32_t msgClass, std::int32_t action, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));
std::string text_f(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens directory + name of the record's log members for appending, with a fresh line count so
// that the file gets a banner. Returns tpSUCCESS or tpOPENFAIL (the log is then left closed).
std::int32_t open_log() noexcept;
// Closes the log file (standard output is only forgotten).
void close_log() noexcept;
// tpStopLog: level 0, log file closed.
void stop_log() noexcept;
void reset_line_count() noexcept;

}  // namespace vxlink::courier
