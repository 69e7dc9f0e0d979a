// A store shared by an operators' group (MQI_STORE_GROUP): what a member makes has the group's
// modes, another member connects, puts and gets, and everything the group setting must not open
// up stays refused with 2035. The users are forked children given other ids, so this runs as root.
#include "mqi/core/backend.hpp"
#include "mqi/core/registry.hpp"
#include "tests/mqi/store_calls.hpp"

#include <gtest/gtest.h>
#include <mqi.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kMember = 61001, kOtherMember = 61002, kOutsider = 61003;
constexpr const char* kGroup = "nogroup";  // any group serves: the children alone are its members

class StoreGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs other users: run as root to fork children with other ids";
    const group* g = getgrnam(kGroup);
    if (!g) GTEST_SKIP() << "no group " << kGroup;
    gid_ = g->gr_gid;
    char tmpl[] = "/tmp/mqi-group-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/store";
    // What an administrator prepares once: a store root of the group, set-group-id.
    ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(chown(root_.c_str(), 0, gid_), 0);
    ASSERT_EQ(chmod(root_.c_str(), 02770), 0);
    setenv("MQI_STORE_DIR", root_.c_str(), 1);
    setenv("MQI_QUIET", "1", 1);
    unsetenv("MQI_SERVER");
    unsetenv("MQI_STORE_GROUP");
    backend_ = vxlink::mqi::backend_by_name("sqlite");
  }
  void TearDown() override {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  // Runs `body` in a child with user id `uid`, a member of the group or not, MQI_STORE_GROUP set
  // to `setting` (nullptr: unset) and umask 022; returns what the body reported.
  std::string as_user(uid_t uid, bool member, const char* setting, const std::function<std::string()>& body) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
      ::close(out[0]);
      if (setting) setenv("MQI_STORE_GROUP", setting, 1);
      const gid_t primary = member ? gid_ : static_cast<gid_t>(uid);
      umask(022);
      std::string report = setgroups(member ? 1 : 0, &gid_) == 0 && setgid(primary) == 0 && setuid(uid) == 0
                               ? body()
                               : "cannot become the user";
      ssize_t ignored = ::write(out[1], report.data(), report.size());
      (void)ignored;
      _exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return report;
  }

  // The mode and, when it is the group's, "group" (else the group id) of a path.
  std::string describe(const std::string& path) const {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char text[64];
    std::snprintf(text, sizeof text, "%o:%s", st.st_mode & 07777,
                  st.st_gid == gid_ ? "group" : std::to_string(st.st_gid).c_str());
    return text;
  }

  // MQCONN to QG: its reason, and with a connection `work` run on it.
  static std::string connected(const std::function<std::string(MQHCONN)>& work = {}) {
    char name[MQ_Q_MGR_NAME_LENGTH] = "QG";
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    MQLONG cc, rc;
    MQCONN(name, &h, &cc, &rc);
    if (cc == MQCC_FAILED) return std::to_string(rc);
    std::string report = work ? work(h) : "0";
    MQDISC(&h, &cc, &rc);
    return report;
  }

  gid_t gid_ = 0;
  std::string base_, root_;
  vxlink::mqi::Backend* backend_ = nullptr;
};

TEST_F(StoreGroup, MembersShareAQueueManagerAndNobodyElseGetsIn) {
  const std::string qm = root_ + "/QG";
  EXPECT_EQ(as_user(kMember, true, kGroup, [&] {
              std::unique_ptr<vxlink::mqi::Session> s;
              MQLONG made = backend_->create_qmgr("QG");
              MQLONG conn = backend_->connect("QG", s);
              vxlink::mqi::QueueDef q;
              q.name = "Q1";
              MQLONG defined = s ? s->define(q, false, false) : -1;
              if (s) s->disconnect();
              setenv("MQI_STORE_DIR", (root_ + "/inner").c_str(), 1);
              MQLONG inner = backend_->create_qmgr("QI");
              return std::to_string(made) + " " + std::to_string(conn) + " " + std::to_string(defined) + " " +
                     std::to_string(inner) + " " + describe(root_ + "/inner");
            }),
            "0 0 0 0 2770:group")
      << "a member makes the queue manager, and a store root it makes is the group's";
  EXPECT_EQ(describe(qm), "2770:group");
  for (const char* file : {"qmgr.db", "qmgr.sync"}) EXPECT_EQ(describe(qm + "/" + file), "660:group") << file;

  EXPECT_EQ(as_user(kOtherMember, true, kGroup, [&] {
              return connected([&](MQHCONN h) {
                MQHOBJ o = storetest::open_queue(h, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED);
                std::string body;
                MQLONG put1 = storetest::put_and_commit(h, o, "from the other member");
                MQLONG put2 = storetest::put_and_commit(h, o, "for the maker");
                MQLONG got = storetest::get_body(h, o, body, MQGMO_NO_SYNCPOINT);
                // SQLite's files, made now by this user, while the connection holds them.
                return std::to_string(put1) + std::to_string(put2) + std::to_string(got) + " " + body + " " +
                       describe(qm + "/qmgr.db-wal") + " " + describe(qm + "/qmgr.db-shm");
              });
            }),
            "000 from the other member 660:group 660:group");
  EXPECT_EQ(as_user(kMember, true, kGroup, [&] {
              return connected([&](MQHCONN h) {
                std::string body;
                MQLONG got = storetest::get_body(h, storetest::open_queue(h, "Q1", MQOO_INPUT_SHARED), body,
                                                 MQGMO_NO_SYNCPOINT);
                return std::to_string(got) + " " + body;
              });
            }),
            "0 for the maker");

  struct Case {
    const char* name;
    uid_t uid;
    bool member;
    const char* setting;
    std::string loosened;  // made writable by others for the case, then restored
  } refused[] = {
      {"an outsider naming the group", kOutsider, false, kGroup, ""},
      {"an outsider without the setting", kOutsider, false, nullptr, ""},
      {"a member without the setting: another user's files", kOtherMember, true, nullptr, ""},
      {"a group that does not exist", kOtherMember, true, "no-such-vxlink-group", ""},
      {"the database writable by others", kOtherMember, true, kGroup, qm + "/qmgr.db"},
      {"the shared file writable by others", kOtherMember, true, kGroup, qm + "/qmgr.sync"},
      {"the directory writable by others", kOtherMember, true, kGroup, qm},
      {"the store root writable by others", kOtherMember, true, kGroup, root_},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    struct stat st {};
    if (!c.loosened.empty()) {
      ASSERT_EQ(stat(c.loosened.c_str(), &st), 0);
      ASSERT_EQ(chmod(c.loosened.c_str(), (st.st_mode & 07777) | S_IWOTH), 0);
    }
    EXPECT_EQ(as_user(c.uid, c.member, c.setting, [] { return connected(); }), std::to_string(MQRC_NOT_AUTHORIZED));
    if (!c.loosened.empty()) {
      ASSERT_EQ(chmod(c.loosened.c_str(), st.st_mode & 07777), 0);
    }
  }
  EXPECT_EQ(as_user(kOtherMember, true, kGroup, [] { return connected(); }), "0") << "whole again";
}

}  // namespace
