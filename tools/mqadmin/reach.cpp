#include "reach.hpp"

#include "backends/sqlite/store.hpp"
#include "core/registry.hpp"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqadmin {

namespace {
bool embedded() {
  const mqi::Backend* b = mqi::configured_backend();
  return b && b->name() == "sqlite";
}
// The store refuses a root that others may write (files could be planted in it): what to change.
std::string untrusted_root() {
  const std::string root = mqi::sqlite::store_root();
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX)) return {};
  if (st.st_mode & S_IWOTH)
    return "the store root " + root + " may be written by every user: chmod o-w it, or make it sticky (chmod +t)";
  const char* shared = std::getenv("MQI_STORE_GROUP");
  if (!(st.st_mode & S_IWGRP) || (shared && *shared)) return {};
  const group* g = getgrgid(st.st_gid);
  const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
  return "the store root " + root + " may be written by its group " + name + ": set MQI_STORE_GROUP=" + name +
         " for every user of the store, or chmod g-w it";
}

}  // namespace

std::string store_location(const std::string& qmgr) {
  return embedded() ? mqi::sqlite::store_root() + "/" + qmgr : std::string();
}

Unreachable why_unreachable(const std::string& qmgr, MQLONG reason) {
  if (!embedded()) return {};
  if (std::string why = untrusted_root(); !why.empty()) return {why};
  std::string dir = store_location(qmgr);
  for (const std::string& path : {dir, dir + "/qmgr.db"}) {
    if (access(path.c_str(), F_OK) != 0) {
      if (errno == EACCES) return {"permission denied: " + path};
      if (path != dir) return {"missing: no " + path};
      return {"missing: no queue manager in " + dir + "; create it with mqadmin create " + qmgr +
                  ", or name the store it is in with --store or MQI_STORE_DIR",
              false, true};
    }
    if (access(path.c_str(), R_OK | W_OK | (path == dir ? X_OK : 0)) != 0 && errno == EACCES)
      return {"permission denied: " + path};
  }
  // A queue manager stopped while connected breaks the connection; one stopped before refuses it.
  if (reason != MQRC_Q_MGR_NOT_AVAILABLE && reason != MQRC_CONNECTION_BROKEN) return {};
  mqi::QmgrState state;
  if (mqi::configured_backend()->qmgr_state(qmgr, state) == MQRC_NONE && !state.running)
    return {"stopped (store " + dir + "); start it with mqadmin start " + qmgr, true, false};
  return {};
}

}  // namespace vxlink::mqadmin
