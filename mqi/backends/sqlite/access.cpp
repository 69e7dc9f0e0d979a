/*
 * Turns the group named in the environment into one optional group id, which then steers every
 * check and mode. configured() looks the name up, confirms that the process belongs to the group
 * and throws otherwise, so a name that cannot be honoured does not fall back to single-user
 * access. The remaining methods change no state of the object: two judge a stat result, and one
 * stamps an open descriptor.
 */
#include "mqi/backends/sqlite/access.hpp"

#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/core/log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace vxlink::mqi::sqlite {
namespace {

[[noreturn]] void misconfigured(const std::string& group, const char* why) {
  log_line("refused MQI_STORE_GROUP=" + group, why);
  throw StoreError{MQRC_NOT_AUTHORIZED};
}

std::optional<gid_t> group_id(const std::string& name) {
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  // ERANGE means the buffer is too small for the entry, so it doubles, 16384 to 32768 and on.
  // Other errors leave found null and read as no such group.
  while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return std::nullopt;
  return found->gr_gid;
}

// Membership as the kernel checks it on open: the effective or a supplementary group.
bool member_of(gid_t gid) {
  if (getegid() == gid) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // The second call returns the number actually filled in, or -1, so only the first n entries are
  // searched.
  n = getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

}  // namespace

StoreAccess StoreAccess::configured() {
  StoreAccess access;
  const char* name = std::getenv("MQI_STORE_GROUP");
  if (!name || !*name) return access;
  std::optional<gid_t> gid = group_id(name);
  if (!gid) misconfigured(name, "no such group");
  if (!member_of(*gid)) misconfigured(name, "this user is not a member of the group");
  access.group_ = gid;
  return access;
}

std::string StoreAccess::distrust(const struct stat& st, const char* what) const {
  if (!group_) return st.st_uid == geteuid() ? "" : std::string(what) + " belongs to another user";
  // Tested before ownership: with a group set, even this user's own file is refused when others
  // may write it.
  if (st.st_mode & S_IWOTH) return std::string(what) + " may be written by other users";
  if (st.st_uid == geteuid() || st.st_gid == *group_) return "";
  return std::string(what) + " belongs to another user and another group";
}

bool StoreAccess::safe_root(const struct stat& st) const {
  if (st.st_mode & S_ISVTX) return true;
  if (st.st_mode & S_IWOTH) return false;
  // Mode 0755 passes with any group, 0775 only when the directory's group is the configured one.
  return !(st.st_mode & S_IWGRP) || (group_ && st.st_gid == *group_);
}

int StoreAccess::apply(int fd, bool directory) const {
  // The group first: changing it may clear the set-group-id bit the mode then sets.
  if (group_ && fchown(fd, static_cast<uid_t>(-1), *group_) != 0) return errno;
  if (fchmod(fd, directory ? directory_mode() : file_mode()) != 0) return errno;
  return 0;
}

}  // namespace vxlink::mqi::sqlite
