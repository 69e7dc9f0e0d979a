/*
 * Writes diagnostics to standard error, and turns the exception being handled into a reason code
 * after logging it.
 */
#include "mqi/core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace vxlink::mqi {

void log_line(std::string_view text, std::string_view detail) noexcept {
  const char* quiet = std::getenv("MQI_QUIET");
  // Only the exact text 1 silences; 0, yes or an empty value do not.
  if (quiet && std::strcmp(quiet, "1") == 0) return;
  // Views need not be terminated, so their lengths are passed along.
  std::fprintf(stderr, "mqi: %.*s%s%.*s\n", static_cast<int>(text.size()), text.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
}

MQLONG unexpected_error() noexcept {
  try {
    // Rethrows the exception being handled; with none, this ends the program through
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    log_line("unexpected error", e.what());
  } catch (...) {
    log_line("unexpected error", "not a standard exception");
  }
  return MQRC_UNEXPECTED_ERROR;
}

}  // namespace vxlink::mqi
