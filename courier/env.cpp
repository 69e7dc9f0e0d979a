// Where the initialization and log files are: environment variables, or the working directory.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "boundary.hpp"
#include "bounded.hpp"
#include "env.hpp"
#include "init_parse.hpp"

namespace vxlink::courier {
namespace {

// The variable named by name in upper case; null when absent.
const char* lookup(std::string_view name) { return std::getenv(to_upper(name).c_str()); }

// A variable name that a file-name buffer could not hold is refused rather than cut, so that no
// other variable is looked up by mistake.
bool name_fits(const char* name) { return bounded_view(name, TP_FILE_NAME_SIZE).size() < TP_FILE_NAME_SIZE; }

// Copies text into the caller's out buffer, or empties it and refuses when it does not fit.
std::int32_t deliver(std::span<char> field, std::string_view text) {
  if (!fits(field, text)) {
    copy_bounded(field, "");
    return tpBADPARAM;
  }
  copy_bounded(field, text);
  return tpSUCCESS;
}

}  // namespace

std::int32_t file_env(const char* name, std::span<char, TP_FILE_NAME_SIZE> out) noexcept {
  constexpr char kTag[] = "siGetFileEnv";
  if (!name_fits(name)) {
    out[0] = '\0';
    return bad_argument(kTag, "variable name too long");
  }
  return guarded(kTag, [&] {
    const char* value = lookup(name);
    if (value == nullptr) {
      out[0] = '\0';
      return tpFAILURE;
    }
    const std::int32_t status = deliver(out, bounded_view(value, TP_FILE_NAME_SIZE));
    if (status != tpSUCCESS) log_f(kTag, kError, 0, "Value of %s too long for a file name", name);
    return status;
  });
}

std::int32_t path_env(const char* name, std::span<char, TP_PATH_SIZE> out) noexcept {
  constexpr char kTag[] = "siGetPathEnv";
  if (!name_fits(name)) {
    out[0] = '\0';
    return bad_argument(kTag, "variable name too long");
  }
  return guarded(kTag, [&] {
    std::string dir;
    const char* value = lookup(name);
    if (value != nullptr && value[0] != '\0') {
      dir = bounded_view(value, TP_PATH_SIZE);
    } else {
      // Room for the separator and the terminator.
      char cwd[TP_PATH_SIZE - 2];
      if (getcwd(cwd, sizeof cwd) == nullptr) {
        out[0] = '\0';
        return tpFAILURE;
      }
      dir = cwd;
    }
    if (!dir.ends_with('/')) dir += '/';
    const std::int32_t status = deliver(out, dir);
    if (status != tpSUCCESS) log_f(kTag, kError, 0, "Value of %s too long for a directory", name);
    return status;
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
