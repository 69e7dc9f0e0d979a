// Where the initialization and log files are: environment variables, or the working directory.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "boundary.hpp"
#include "bounded.hpp"
#include "init_parse.hpp"

namespace vxlink::courier {
namespace {

// The variable named by name in upper case; null when absent.
const char* lookup(std::string_view name) { return std::getenv(to_upper(name).c_str()); }

// A variable name that a file-name buffer could not hold is refused rather than cut, so that no
// other variable is looked up by mistake.
bool name_fits(const char* name) { return bounded_view(name, TP_FILE_NAME_SIZE).size() < TP_FILE_NAME_SIZE; }

// Copies text into the caller's out buffer of size bytes, or empties it and refuses when it does not fit.
std::int32_t deliver(char* out, std::size_t size, std::string_view text) {
  const std::span<char> field(out, size);
  if (!fits(field, text)) {
    copy_bounded(field, "");
    return tpBADPARAM;
  }
  copy_bounded(field, text);
  return tpSUCCESS;
}

}  // namespace
}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t siGetFileEnv(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return bad_argument("siGetFileEnv", "NULL pointer");
  if (!name_fits(name)) {
    out[0] = '\0';
    return bad_argument("siGetFileEnv", "variable name too long");
  }
  return guarded("siGetFileEnv", [&] {
    const char* value = lookup(name);
    if (value == nullptr) {
      out[0] = '\0';
      return tpFAILURE;
    }
    const std::int32_t status = deliver(out, TP_FILE_NAME_SIZE, vxlink::bounded_view(value, TP_FILE_NAME_SIZE));
    if (status != tpSUCCESS) log_f("siGetFileEnv", kError, 0, "Value of %s too long for a file name", name);
    return status;
  });
}

extern "C" COURIER_API int32_t siGetPathEnv(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return bad_argument("siGetPathEnv", "NULL pointer");
  if (!name_fits(name)) {
    out[0] = '\0';
    return bad_argument("siGetPathEnv", "variable name too long");
  }
  return guarded("siGetPathEnv", [&] {
    std::string dir;
    const char* value = lookup(name);
    if (value != nullptr && value[0] != '\0') {
      dir = vxlink::bounded_view(value, TP_PATH_SIZE);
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
    const std::int32_t status = deliver(out, TP_PATH_SIZE, dir);
    if (status != tpSUCCESS) log_f("siGetPathEnv", kError, 0, "Value of %s too long for a directory", name);
    return status;
  });
}
