#include "backends/sqlite/shared_area.hpp"

#include "backends/sqlite/sql.hpp"
#include "core/log.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

namespace {
constexpr std::size_t kWakeWords = 64;
constexpr std::uint64_t kMagic = 0x31434e5953514d56ull;  // "VMQSYNC1"
}  // namespace

struct SharedArea::Layout {
  std::atomic<std::uint64_t> magic;
  std::atomic<std::uint32_t> epoch;
  std::atomic<std::uint32_t> next_ticket;
  std::atomic<std::uint32_t> serving;
  std::atomic<std::uint32_t> pad;
  std::atomic<std::uint32_t> wake[kWakeWords];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeout_ms) {
  timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen,
          timeout_ms < 0 ? nullptr : &ts, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

SharedArea::SharedArea(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_line("cannot open " + path, std::strerror(errno));
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 &&
            (st.st_size >= static_cast<off_t>(sizeof(Layout)) || ftruncate(fd, 4096) == 0);
  void* p = ok ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (p == MAP_FAILED) {
    log_line("cannot map " + path, std::strerror(errno));
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
  area_ = static_cast<Layout*>(p);
  // A fresh file is all zero, which is a valid state; the magic only marks it as ours.
  std::uint64_t zero = 0;
  area_->magic.compare_exchange_strong(zero, kMagic);
}

SharedArea::~SharedArea() {
  if (area_) munmap(area_, 4096);
}

std::uint32_t SharedArea::epoch() const { return area_->epoch.load(std::memory_order_acquire); }

void SharedArea::set_epoch(std::uint32_t epoch) {
  area_->epoch.store(epoch, std::memory_order_release);
  for (auto& w : area_->wake) {
    w.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_all(w);
  }
}

std::uint32_t SharedArea::lock() {
  using clock = std::chrono::steady_clock;
  std::uint32_t ticket = area_->next_ticket.fetch_add(1, std::memory_order_acq_rel);
  std::uint32_t seen = area_->serving.load(std::memory_order_acquire);
  auto since = clock::now();
  while (seen != ticket) {
    futex_wait(area_->serving, seen, 100);
    std::uint32_t now = area_->serving.load(std::memory_order_acquire);
    if (now != seen) {
      seen = now;
      since = clock::now();
    } else if (clock::now() - since > std::chrono::seconds(2)) {
      // Nobody moved the lock on for two seconds: its holder (or a ticket's owner) died.
      if (area_->serving.compare_exchange_strong(seen, seen + 1)) futex_wake_all(area_->serving);
      seen = area_->serving.load(std::memory_order_acquire);
      since = clock::now();
    }
    // A ticket overtaken by a forced advance is served at once rather than never.
    if (static_cast<std::int32_t>(seen - ticket) > 0) break;
  }
  return ticket;
}

void SharedArea::unlock(std::uint32_t ticket) {
  std::uint32_t expected = ticket;
  if (area_->serving.compare_exchange_strong(expected, ticket + 1, std::memory_order_acq_rel))
    futex_wake_all(area_->serving);
}

std::uint32_t SharedArea::wake_value(std::int64_t queue) const {
  return area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords].load(std::memory_order_acquire);
}

void SharedArea::wake(std::int64_t queue) {
  auto& w = area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords];
  w.fetch_add(1, std::memory_order_acq_rel);
  futex_wake_all(w);
}

void SharedArea::wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms) {
  futex_wait(area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords], seen, timeout_ms);
}

}  // namespace vxlink::mqi::sqlite
