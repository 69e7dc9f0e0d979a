// The embedded store's files against a hostile neighbour: private modes, planted links that are
// never followed, a queue manager or file of another user, a store root others may write.
// Each refusal is 2035, never "no queue manager" or "resource problem", and leaves files alone.
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so comparing
// with a text that is not empty also proves the file is still there.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreFiles : public ::testing::Test {
 protected:
  // The store root is only named here, not made: create_qmgr makes it, so the modes the first test
  // sees are the store's own choice.
  void SetUp() override {
    char tmpl[] = "/tmp/mqi-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/store";
    setenv("MQI_STORE_DIR", root_.c_str(), 1);
    setenv("MQI_QUIET", "1", 1);
    unsetenv("MQI_SERVER");
    backend_ = vxlink::mqi::backend_by_name("sqlite");
    ASSERT_EQ(backend_->create_qmgr("QF"), MQRC_NONE);
    std::ofstream(base_ + "/target") << "not the store's";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Disconnects at once, so no session of its own holds the files while a test renames them or
  // changes their modes.
  MQLONG connect_reason() {
    std::unique_ptr<vxlink::mqi::Session> s;
    MQLONG rc = backend_->connect("QF", s);
    if (s) s->disconnect();
    return rc;
  }
  // lstat reports on the path itself, never on what a link points to. The mask 07777 keeps the
  // set-id and sticky bits, so a directory of mode 02700 would not pass for 0700.
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string base_, root_;
  vxlink::mqi::Backend* backend_ = nullptr;
};

TEST_F(StoreFiles, DirectoriesAndFilesArePrivate) {
  std::unique_ptr<vxlink::mqi::Session> s;
  ASSERT_EQ(backend_->connect("QF", s), MQRC_NONE);
  vxlink::mqi::QueueDef q;
  q.name = "Q1";
  ASSERT_EQ(s->define(q, false, false), MQRC_NONE);
  EXPECT_EQ(mode_of(root_), 0700u);
  EXPECT_EQ(mode_of(root_ + "/QF"), 0700u);
  // SQLite normally deletes the -wal and -shm files when the last connection closes, so the
  // session stays open until the modes are read. The mask 0077 keeps the bits of group and others:
  // 0600 gives 0, 0640 gives 040 and fails.
  for (const char* file : {"qmgr.db", "qmgr.db-wal", "qmgr.db-shm", "qmgr.sync"})
    EXPECT_EQ(mode_of(root_ + "/QF/" + file) & 0077, 0u) << file;
  s->disconnect();
}

TEST_F(StoreFiles, PlantedLinksAreRefusedAndTheirTargetsLeftAlone) {
  for (const char* file : {"qmgr.sync", "qmgr.db-wal", "qmgr.db"}) {
    SCOPED_TRACE(file);
    const std::string path = root_ + "/QF/" + file;
    const std::string kept = path + ".kept";
    // The -wal file may be absent with nobody connected; then the link is planted in an empty
    // place and there is nothing to put back.
    if (fs::exists(path)) fs::rename(path, kept);
    fs::create_symlink(base_ + "/target", path);
    EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED);
    EXPECT_EQ(slurp(base_ + "/target"), "not the store's");
    fs::remove(path);
    if (fs::exists(kept)) fs::rename(kept, path);
    EXPECT_EQ(connect_reason(), MQRC_NONE) << "whole again";
  }
  // The moved directory is complete and was accepted just before, so the link alone can be the
  // reason for the refusal.
  fs::rename(root_ + "/QF", base_ + "/elsewhere");
  fs::create_directory_symlink(base_ + "/elsewhere", root_ + "/QF");
  EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED) << "a linked queue-manager directory";
}

// A store file with a second name (a hard link to it from elsewhere, or made a link to another
// file) and a store root that is a symbolic link are refused, and the files left alone.
TEST_F(StoreFiles, LinkedStoreFilesAndALinkedRootAreRefused) {
  for (const char* file : {"qmgr.db", "qmgr.sync"}) {
    SCOPED_TRACE(file);
    const std::string path = root_ + "/QF/" + file, copy = base_ + "/copy";
    ASSERT_EQ(link(path.c_str(), copy.c_str()), 0);
    EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED);
    ASSERT_EQ(unlink(copy.c_str()), 0);
    EXPECT_EQ(connect_reason(), MQRC_NONE) << "one link again";
  }

  fs::rename(root_, base_ + "/real-store");
  fs::create_directory_symlink(base_ + "/real-store", root_);
  EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED);
  EXPECT_EQ(backend_->create_qmgr("QG"), MQRC_NOT_AUTHORIZED);
  EXPECT_FALSE(fs::exists(base_ + "/real-store/QG"));
}

TEST_F(StoreFiles, StoreRootOthersMayWriteIsRefusedUnlessSticky) {
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED);
  // QG is a new name, so this refusal comes from the root and not from a queue manager already
  // there.
  EXPECT_EQ(backend_->create_qmgr("QG"), MQRC_NOT_AUTHORIZED);
  // In a sticky directory, other users can add entries but cannot rename or delete ours.
  ASSERT_EQ(chmod(root_.c_str(), 01777), 0);
  EXPECT_EQ(connect_reason(), MQRC_NONE) << "sticky, and the queue manager is ours";
}

TEST_F(StoreFiles, QueueManagerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root to hand files to nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* name;
    std::string path;  // handed to nobody
  } cases[] = {{"the directory", root_ + "/QF"}, {"the database", root_ + "/QF/qmgr.db"},
               {"the shared file", root_ + "/QF/qmgr.sync"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(c.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(connect_reason(), MQRC_NOT_AUTHORIZED);
    EXPECT_EQ(backend_->remove_qmgr("QF"), MQRC_NOT_AUTHORIZED) << "nor deleted";
    // A directory planted under the name is told as such, not as a queue manager that exists.
    EXPECT_EQ(backend_->create_qmgr("QF"), c.path == root_ + "/QF" ? MQRC_NOT_AUTHORIZED : MQRCCF_OBJECT_ALREADY_EXISTS);
    ASSERT_EQ(chown(c.path.c_str(), 0, 0), 0);
    EXPECT_EQ(connect_reason(), MQRC_NONE);
  }
}

}  // namespace
