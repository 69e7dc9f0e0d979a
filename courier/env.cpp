// Where the initialization and log files are: environment variables, or the working directory.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "courier/boundary.hpp"
#include "common/bounded.hpp"
#include "courier/env.hpp"
#include "courier/init_parse.hpp"

namespace vxlink::courier {
namespace {

// The variable named by name in upper case; null when absent.
const char* lookup(std::string_view name) { return std::getenv(to_upper(name).c_str()); }

// A variable name that a file-name buffer could not hold is refused rather than cut, so that no
// other variable is looked up by mistake.
bool name_fits(const char* name) { return bounded_view(name, TP_FILE_NAME_SIZE).size() < TP_FILE_NAME_SIZE; }

// What both lookups share: a variable name too long to look up is refused; the text that find
// gives (nullopt: none, out emptied, tpFAILURE) is delivered whole into out, or refused with a line
// that says it was too long for `what`.
template <typename Find>
std::int32_t look_up(const char* tag, const char* name, std::span<char> out, const char* what, Find&& find) noexcept {
  if (!name_fits(name)) {
    out[0] = '\0';
    return bad_argument(tag, "variable name too long");
  }
  return guarded(tag, [&] {
    const std::optional<std::string> text = find();
    if (!text || !fits(out, *text)) {
      out[0] = '\0';
      if (!text) return tpFAILURE;
      log_f(tag, kError, 0, "Value of %s too long for %s", name, what);
      return tpBADPARAM;
    }
    copy_bounded(out, *text);
    return tpSUCCESS;
  });
}

}  // namespace

std::int32_t file_env(const char* name, std::span<char, TP_FILE_NAME_SIZE> out) noexcept {
  return look_up("siGetFileEnv", name, out, "a file name", [&]() -> std::optional<std::string> {
    const char* value = lookup(name);
    if (value == nullptr) return std::nullopt;
    return std::string(bounded_view(value, TP_FILE_NAME_SIZE));
  });
}

std::int32_t path_env(const char* name, std::span<char, TP_PATH_SIZE> out) noexcept {
  return look_up("siGetPathEnv", name, out, "a directory", [&]() -> std::optional<std::string> {
    std::string dir;
    const char* value = lookup(name);
    if (value != nullptr && value[0] != '\0') {
      dir = bounded_view(value, TP_PATH_SIZE);
    } else {
      // Room for the separator and the terminator.
      char cwd[TP_PATH_SIZE - 2];
      if (getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
      dir = cwd;
    }
    if (!dir.ends_with('/')) dir += '/';
    return dir;
  });
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t siGetFileEnv(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return bad_argument("siGetFileEnv", "NULL pointer");
  return file_env(name, std::span<char, TP_FILE_NAME_SIZE>(out, TP_FILE_NAME_SIZE));
}

extern "C" COURIER_API int32_t siGetPathEnv(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return bad_argument("siGetPathEnv", "NULL pointer");
  return path_env(name, std::span<char, TP_PATH_SIZE>(out, TP_PATH_SIZE));
}
