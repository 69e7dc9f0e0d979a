// Who may use the files of the embedded store: the user who made them alone, or, with
// MQI_STORE_GROUP naming an operators' group, every member of that group. One place decides the
// modes of what the store makes and which directories and files it trusts.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace vxlink::mqi::sqlite {

class StoreAccess {
 public:
  // The access MQI_STORE_GROUP configures (unset or empty: this user alone). Throws StoreError
  // 2035, with a log line, when it names no group or a group this process is not a member of.
  static StoreAccess configured();

  bool shared() const { return group_.has_value(); }
  // Modes of what the store makes, whatever the umask: 0700 and 0600 for this user alone; 02770
  // and 0660 for the group (the set-group-id directory gives the group to the files SQLite adds).
  mode_t directory_mode() const { return group_ ? 02770 : 0700; }
  mode_t file_mode() const { return group_ ? 0660 : 0600; }

  // Why a queue-manager directory or file (`what` names it in the text) may not be trusted, or
  // an empty string: it must be this user's, or, with the group, the group's and not writable
  // by other users.
  std::string distrust(const struct stat& st, const char* what) const;
  // True when a store root so described lets only trusted users plant files: writable by nobody
  // else, or by the group alone, or sticky (where the queue-manager directory itself is checked).
  bool safe_root(const struct stat& st) const;
  // Gives a directory or file just made, open on `fd`, its group and mode. 0 or an errno.
  int apply(int fd, bool directory) const;

 private:
  std::optional<gid_t> group_;
};

}  // namespace vxlink::mqi::sqlite
