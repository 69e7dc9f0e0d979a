#include "courier/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/bounded.hpp"

#include "courier/boundary.hpp"
#include "courier.h"

namespace vxlink::courier {
namespace {

struct OpenMode {
  int flags;           // of open(2)
  const char* stream;  // of fdopen
};

// Files that are written are never reached through a symbolic link, so that a link planted in
// a shared directory cannot make the library append to or empty another file; files it makes are
// readable by the owner's group only. Read files may be links, as configuration often is.
OpenMode open_mode(std::int32_t mode) {
  constexpr int kWrite = O_NOFOLLOW | O_CLOEXEC;
  switch (mode) {
    case SI_READ: return {O_RDONLY | O_CLOEXEC, "r"};
    case SI_WRITE: return {O_WRONLY | O_CREAT | O_TRUNC | kWrite, "w"};
    case SI_READ_WRITE: return {O_RDWR | kWrite, "r+"};
    case SI_CREATE_RW: return {O_RDWR | O_CREAT | O_TRUNC | kWrite, "w+"};
    default: return {O_RDWR | O_CREAT | O_APPEND | kWrite, "a+"};
  }
}

constexpr mode_t kCreatedFileMode = 0640;

// Opens path as a regular file only: a FIFO would hang the reader and a device (/dev/zero) never
// ends, so neither is taken for a text file. The open itself does not wait for a FIFO's writer.
std::FILE* open_regular(const char* path, const OpenMode& mode) noexcept {
  const int fd = ::open(path, mode.flags | O_NONBLOCK, kCreatedFileMode);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, mode.flags & O_APPEND) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, mode.stream);
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::int32_t open_file(std::string_view directory, std::string_view name, std::int32_t mode,
                       std::FILE*& file) noexcept {
  if (directory.size() >= TP_PATH_SIZE || name.size() >= TP_FILE_NAME_SIZE) return tpBADPARAM;
  if (directory.empty() && name.empty()) return tpSUCCESS;
  char path[TP_PATH_SIZE + TP_FILE_NAME_SIZE];
  path[directory.copy(path, directory.size())] = '\0';
  path[directory.size() + name.copy(path + directory.size(), name.size())] = '\0';
  file = open_regular(path, open_mode(mode));
  return file != nullptr ? tpSUCCESS : tpFILEFAIL;
}

std::optional<std::size_t> read_line(std::FILE* file, std::span<char> buffer) noexcept {
  if (buffer.empty()) return std::nullopt;
  std::size_t n = 0;
  while (n + 1 < buffer.size()) {
    const int c = std::getc(file);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (std::ferror(file) || (n == 0 && std::feof(file))) return std::nullopt;
  return n;
}

std::int32_t close_file(std::FILE* file) noexcept {
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return flushed && closed ? 0 : -1;
}

}  // namespace vxlink::courier

using namespace vxlink::courier;

extern "C" COURIER_API int32_t siOpenFile(const char* directory, const char* name, int32_t mode, FILE** file) {
  if (directory == nullptr || name == nullptr || file == nullptr) return bad_argument("siOpenFile", "NULL pointer");
  const std::int32_t status = open_file(vxlink::bounded_view(directory, TP_PATH_SIZE),
                                        vxlink::bounded_view(name, TP_FILE_NAME_SIZE), mode, *file);
  if (status == tpBADPARAM) return bad_argument("siOpenFile", "directory or file name too long");
  return status;
}

extern "C" COURIER_API int32_t siReadFile(char* buffer, FILE* file) {
  if (buffer == nullptr || file == nullptr) return bad_argument("siReadFile", "NULL pointer");
  return read_line(file, std::span<char>(buffer, TP_LINE_SIZE)) ? tpSUCCESS : tpEOF;
}

extern "C" COURIER_API int32_t sifread(void* buffer, int32_t size, int32_t count, FILE* file) {
  if (buffer == nullptr || file == nullptr) return bad_argument("sifread", "NULL pointer");
  if (size <= 0 || count <= 0) return bad_argument("sifread", "record size or count not above 0");
  return std::fread(buffer, static_cast<std::size_t>(size), static_cast<std::size_t>(count), file) > 0 ? tpSUCCESS
                                                                                                       : tpEOF;
}

extern "C" COURIER_API int32_t siWriteFile(const char* text, FILE* file) {
  if (text == nullptr || file == nullptr) return bad_argument("siWriteFile", "NULL pointer");
  if (std::fputs(text, file) < 0) return tpFILEFAIL;
  return std::fflush(file) == 0 ? tpSUCCESS : tpFILEFAIL;
}

extern "C" COURIER_API int32_t siUpdateFile(const void* data, int32_t length, FILE* file) {
  if (data == nullptr || file == nullptr) return bad_argument("siUpdateFile", "NULL pointer");
  if (length < 0) return bad_argument("siUpdateFile", "negative length");
  if (length == 0) return tpSUCCESS;
  return std::fwrite(data, static_cast<std::size_t>(length), 1, file) == 1 ? tpSUCCESS : tpFILEFAIL;
}

extern "C" COURIER_API int32_t siCloseFile(FILE* file) {
  if (file == nullptr) {
    bad_argument("siCloseFile", "NULL pointer");
    return -1;
  }
  return close_file(file);
}

extern "C" COURIER_API void sirewind(FILE* file) {
  if (file == nullptr) {
    bad_argument("sirewind", "NULL pointer");
    return;
  }
  std::rewind(file);
}
