#include "interface/config_files.hpp"

#include <unistd.h>

#include <cstring>

namespace vxlink::interfaces {

bool working_directory(std::span<char> dir) noexcept {
  if (dir.size() < 2 || getcwd(dir.data(), dir.size() - 1) == nullptr) {
    if (!dir.empty()) dir[0] = '\0';
    return false;
  }
  std::strcat(dir.data(), "/");  // getcwd left room for it
  return true;
}

ReadFile::ReadFile(const char* dir, const char* name) noexcept : status_(siOpenFile(dir, name, SI_READ, &file_)) {}

ReadFile::~ReadFile() {
  if (file_ != nullptr) siCloseFile(file_);
}

}  // namespace vxlink::interfaces
