#include "mqi/backends/sqlite/shared_area/layout.hpp"

#include "mqi/backends/sqlite/shared_area/primitives.hpp"
#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/core/log.hpp"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

namespace {

[[noreturn]] void area_failure(const std::string& what, const std::string& path, int err) {
  log_line(what + " " + path, std::strerror(err));
  throw StoreError{MQRC_RESOURCE_PROBLEM};
}

}  // namespace

ino_t SharedArea::make(const StoreAccess& access, int dirfd, const std::string& dir, std::uint32_t epoch) {
  static std::atomic<unsigned> serial{0};
  const std::string temp =
      std::string("qmgr.sync.new-").append(std::to_string(getpid())).append("-").append(std::to_string(serial++));
  int fd = ::openat(dirfd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) area_failure("cannot make", dir + "/" + temp, errno);
  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlinkat(dirfd, temp.c_str(), 0);
    area_failure(what, dir + "/" + temp, err);
  };
  if (int err = access.apply(fd, false)) fail("cannot set the mode of", err);
  // Every block allocated now: a full disk is met here as 2102, never later as SIGBUS.
  if (int err = posix_fallocate(fd, 0, kAreaSize)) fail("cannot allocate", err);
  struct stat st {};
  if (fstat(fd, &st) != 0) fail("cannot inspect", errno);
  void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) fail("cannot map", errno);
  auto* area = static_cast<Layout*>(p);
  init_robust(area->writer.guard);
  for (pthread_mutex_t& m : area->syncer) init_robust(m);
  for (pthread_mutex_t& m : area->watchers) init_robust(m);
  init_robust(area->claims);
  area->epoch.store(epoch);
  area->magic.store(kMagic);
  munmap(p, kAreaSize);
  // rename replaces whatever has the name, a planted link included, and never follows it.
  if (::renameat(dirfd, temp.c_str(), dirfd, "qmgr.sync") != 0) fail("cannot rename", errno);
  ::close(fd);
  return st.st_ino;
}

bool SharedArea::valid(int fd) {
  struct stat st {};
  std::uint64_t magic = 0;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kAreaSize) &&
         pread(fd, &magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) && magic == kMagic;
}

SharedArea::SharedArea(int fd, ino_t inode) : inode_(inode) {
  void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) area_failure("cannot map", "qmgr.sync", errno);
  area_ = static_cast<Layout*>(p);
}

SharedArea::~SharedArea() {
  if (area_) munmap(area_, kAreaSize);
}

std::uint32_t SharedArea::epoch() const { return area_->epoch.load(std::memory_order_acquire); }

std::vector<SharedArea::Lock> SharedArea::finish_transition(std::uint32_t epoch) {
  assert(holding_ && "the shared half of a stop or start, under the writer lock");
  // Epochs only grow: a late finisher of an older transition never moves the copy back.
  std::uint32_t now = area_->epoch.load();
  while (static_cast<std::int32_t>(epoch - now) > 0 && !area_->epoch.compare_exchange_weak(now, epoch)) {
  }
  wake_all();
  leave_all();  // every connection of the old epoch is gone with it
  // After the epoch moved: a claim made after this release sees the new epoch and lets go.
  return release_all();
}

SharedArea::IdBlock SharedArea::id_block() const {
  assert(holding_ && "under the writer lock");
  return {area_->id_next.load(), area_->id_limit.load(), area_->id_boot.load()};
}

void SharedArea::set_id_block(const IdBlock& b) {
  assert(holding_ && "under the writer lock");
  area_->id_limit.store(0);  // first: a death from here to the last store leaves no block
  area_->id_next.store(b.next);
  area_->id_boot.store(b.boot);
  area_->id_limit.store(b.limit);
}

void SharedArea::take_id(std::int64_t next) {
  assert(holding_ && "under the writer lock");
  assert(next <= area_->id_limit.load());
  area_->id_next.store(next);
}

}  // namespace vxlink::mqi::sqlite
