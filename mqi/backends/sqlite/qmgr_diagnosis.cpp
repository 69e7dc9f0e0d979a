/*
 * Explains from the store's files and their permissions why a queue manager cannot be reached, and
 * lists those present. Both entry points start from store_root() and hand back an Unreachable with
 * the path and often the command to run. diagnose_store goes from the outside in: the root's mode,
 * then the directory and its database, and only then the backend, asked whether the queue manager
 * is stopped.
 */
#include "mqi/backends/sqlite/qmgr_diagnosis.hpp"

#include "mqi/backends/sqlite/store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {
namespace {

// The store refuses a root that others may write (files could be planted in it): what to change.
std::string untrusted_root() {
  const std::string root = store_root();
  struct stat st {};
  // lstat does not follow a symbolic link, so a linked root yields no advice. Mode 1777 passes on
  // its sticky bit; 0777 goes on to the next test.
  if (lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX)) return {};
  if (st.st_mode & S_IWOTH)
    return "the store root " + root + " may be written by every user: chmod o-w it, or make it sticky (chmod +t)";
  const char* shared = std::getenv("MQI_STORE_GROUP");
  // Any non-empty MQI_STORE_GROUP silences the advice; its value is not compared with the root's
  // group.
  if (!(st.st_mode & S_IWGRP) || (shared && *shared)) return {};
  const group* g = getgrgid(st.st_gid);
  // A gid with no group entry is shown as its number.
  const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
  return "the store root " + root + " may be written by its group " + name + ": set MQI_STORE_GROUP=" + name +
         " for every user of the store, or chmod g-w it";
}

}  // namespace

std::string qmgr_directory(std::string_view qmgr) { return store_root() + "/" + std::string(qmgr); }

MQLONG list_store(std::vector<std::string>& out, Unreachable& why) {
  std::error_code ec;
  const std::string root = store_root();
  out.clear();
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    if (entry.is_directory(ec) && std::filesystem::exists(entry.path() / "qmgr.db", ec))
      out.push_back(entry.path().filename().string());
  // Tested before the general error, since only an absent root counts as missing.
  if (ec == std::errc::no_such_file_or_directory) {
    why = {"no store at " + root + ": check MQI_STORE_DIR or --store (mqadmin create makes it)", false, true};
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  if (ec) {
    why = {root + ": " + ec.message()};
    return MQRC_RESOURCE_PROBLEM;
  }
  // Directory iteration has no defined order.
  std::sort(out.begin(), out.end());
  return MQRC_NONE;
}

Unreachable diagnose_store(Backend& backend, std::string_view qmgr, MQLONG reason) {
  if (std::string why = untrusted_root(); !why.empty()) return {why};
  const std::string dir = qmgr_directory(qmgr);
  const std::string name(qmgr);
  // The directory comes first, so a missing database is reported only inside a directory that
  // exists.
  for (const std::string& path : {dir, dir + "/qmgr.db"}) {
    if (access(path.c_str(), F_OK) != 0) {
      // EACCES here means a parent directory cannot be searched, so whether the path exists is
      // unknown.
      if (errno == EACCES) return {"permission denied: " + path};
      if (path != dir) return {"missing: no " + path};
      return {"missing: no queue manager in " + dir + "; create it with mqadmin create " + name +
                  ", or name the store it is in with --store or MQI_STORE_DIR",
              false, true};
    }
    // The directory also needs search permission to reach the files in it. Failures other than
    // EACCES fall through.
    if (access(path.c_str(), R_OK | W_OK | (path == dir ? X_OK : 0)) != 0 && errno == EACCES)
      return {"permission denied: " + path};
  }
  // A queue manager stopped while connected breaks the connection; one stopped before refuses it.
  if (reason != MQRC_Q_MGR_NOT_AVAILABLE && reason != MQRC_CONNECTION_BROKEN) return {};
  QmgrState state;
  if (backend.qmgr_state(qmgr, state) == MQRC_NONE && !state.running)
    return {"stopped (store " + dir + "); start it with mqadmin start " + name, true, false};
  // Empty: neither files nor state explain the reason.
  return {};
}

}  // namespace vxlink::mqi::sqlite
