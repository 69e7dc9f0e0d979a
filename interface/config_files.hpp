// The interface libraries' own files in the working directory, read through the transport's file
// services: the initialization file line by line as ParseString classifies it, and the descriptor
// files record by record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "courier.h"

namespace vxlink::interfaces {

// The working directory followed by "/" in dir; false (dir empty) when it is unknown or longer
// than dir holds.
bool working_directory(std::span<char> dir) noexcept;

// A file of a directory opened for reading, closed on every way out.
class ReadFile {
 public:
  ReadFile(const char* dir, const char* name) noexcept;
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  // The status of the open; tpFILEFAIL when it claimed success without a file.
  std::int32_t status() const noexcept { return file_ == nullptr && status_ == tpSUCCESS ? tpFILEFAIL : status_; }
  std::FILE* get() const noexcept { return file_; }

 private:
  std::FILE* file_ = nullptr;
  std::int32_t status_;
};

// One line of an initialization file as ParseString classifies it (TP_LINE_* kinds), with its
// number counted from 1.
struct InitLine {
  std::int32_t kind;
  const char* token;
  const char* value;
  int number;
};

// Hands every line of file to on_line (bool(const InitLine&)) until it returns false or the file
// ends.
template <typename OnLine>
void for_each_init_line(std::FILE* file, OnLine&& on_line) {
  char line[TP_LINE_SIZE];
  for (int number = 1; siReadFile(line, file) == tpSUCCESS; ++number) {
    char token[TP_TOKEN_SIZE] = {};
    char value[TP_TOKEN_SIZE] = {};
    if (!on_line(InitLine{ParseString(line, token, value), token, value, number})) return;
  }
}

// Hands every whole record of record.size() bytes of file to on_record (void(std::span<const
// char>)), read one at a time with sifread, and returns how many there were; a trailing partial
// record is not one.
template <typename OnRecord>
std::size_t for_each_record(std::FILE* file, std::span<char> record, OnRecord&& on_record) {
  std::size_t count = 0;
  while (sifread(record.data(), static_cast<std::int32_t>(record.size()), 1, file) == tpSUCCESS) {
    on_record(std::span<const char>(record));
    ++count;
  }
  return count;
}

}  // namespace vxlink::interfaces
