#include "backends/sqlite/shared_area.hpp"

#include "backends/sqlite/sql.hpp"
#include "core/log.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <type_traits>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

namespace {
constexpr std::size_t kWakeWords = 64;
constexpr std::size_t kLockSlots = 8192;
constexpr std::uint64_t kMagic = 0x31434e5953514d56ull;  // "VMQSYNC1"
}  // namespace

// A fair lock: tickets served in order. `waiters` counts the processes asleep on `serving`, so that
// an unlock without sleepers costs no system call.
struct Ticket {
  std::atomic<std::uint32_t> next;
  std::atomic<std::uint32_t> serving;
  std::atomic<std::uint32_t> waiters;
};

struct SharedArea::Layout {
  std::atomic<std::uint64_t> magic;
  std::atomic<std::uint32_t> epoch;
  Ticket writer;
  Ticket claims;  // guards lock_high and slots
  std::atomic<std::uint32_t> wake[kWakeWords];
  std::atomic<std::uint32_t> wake_waiters;  // processes asleep in wait_for_change
  std::uint64_t lock_high;  // slots at and above it are free
  Lock slots[kLockSlots];
  std::atomic<std::uint64_t> releases;  // after the slots, so older fields keep their place
};
static_assert(std::is_trivially_copyable_v<SharedArea::Lock>);
constexpr std::size_t kAreaSize = (sizeof(SharedArea::Layout) + 4095) / 4096 * 4096;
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
            (st.st_size >= static_cast<off_t>(kAreaSize) || ftruncate(fd, kAreaSize) == 0);
  void* p = ok ? mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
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
  if (area_) munmap(area_, kAreaSize);
}

std::uint32_t SharedArea::epoch() const { return area_->epoch.load(std::memory_order_acquire); }

void SharedArea::set_epoch(std::uint32_t epoch) {
  area_->epoch.store(epoch, std::memory_order_release);
  for (auto& w : area_->wake) {
    w.fetch_add(1, std::memory_order_acq_rel);
    futex_wake_all(w);
  }
}

namespace {

std::uint32_t take_ticket(Ticket& t) {
  using clock = std::chrono::steady_clock;
  std::uint32_t ticket = t.next.fetch_add(1);
  // Holders are brief: spinning for a few microseconds spares most sleeps and wakeups.
  for (int spin = 0; spin < 4000; ++spin) {
    if (t.serving.load(std::memory_order_acquire) == ticket) return ticket;
    __builtin_ia32_pause();
  }
  std::uint32_t seen = t.serving.load(std::memory_order_acquire);
  auto since = clock::now();
  while (seen != ticket) {
    t.waiters.fetch_add(1);
    futex_wait(t.serving, seen, 100);
    t.waiters.fetch_sub(1);
    std::uint32_t now = t.serving.load(std::memory_order_acquire);
    if (now != seen) {
      seen = now;
      since = clock::now();
    } else if (clock::now() - since > std::chrono::seconds(2)) {
      // Nobody moved the lock on for two seconds: its holder (or a ticket's owner) died.
      if (t.serving.compare_exchange_strong(seen, seen + 1)) futex_wake_all(t.serving);
      seen = t.serving.load(std::memory_order_acquire);
      since = clock::now();
    }
    // A ticket overtaken by a forced advance is served at once rather than never.
    if (static_cast<std::int32_t>(seen - ticket) > 0) break;
  }
  return ticket;
}

void return_ticket(Ticket& t, std::uint32_t ticket) {
  std::uint32_t expected = ticket;
  if (t.serving.compare_exchange_strong(expected, ticket + 1) && t.waiters.load() > 0)
    futex_wake_all(t.serving);
}

// The lock table for the length of one call.
class ClaimsHeld {
 public:
  explicit ClaimsHeld(Ticket& t) : t_(t), ticket_(take_ticket(t)) {}
  ~ClaimsHeld() { return_ticket(t_, ticket_); }
  ClaimsHeld(const ClaimsHeld&) = delete;
  ClaimsHeld& operator=(const ClaimsHeld&) = delete;

 private:
  Ticket& t_;
  std::uint32_t ticket_;
};

template <typename Pred>
void release_if(SharedArea::Layout& area, Pred pred) {
  SharedArea::Lock* slots = area.slots;
  std::uint64_t& high = area.lock_high;
  area.releases.fetch_add(1);
  for (std::uint64_t i = 0; i < high && i < kLockSlots; ++i)
    if (slots[i].message != 0 && pred(slots[i])) slots[i] = SharedArea::Lock{};
  while (high > 0 && slots[std::min<std::uint64_t>(high, kLockSlots) - 1].message == 0) --high;
}

}  // namespace

std::uint32_t SharedArea::lock() { return take_ticket(area_->writer); }
void SharedArea::unlock(std::uint32_t ticket) { return_ticket(area_->writer, ticket); }

SharedArea::Claim SharedArea::claim(const Lock& lock) {
  ClaimsHeld held(area_->claims);
  std::uint64_t free_slot = kLockSlots;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i) {
    if (area_->slots[i].message == lock.message) return Claim::held;
    if (area_->slots[i].message == 0 && free_slot == kLockSlots) free_slot = i;
  }
  if (free_slot == kLockSlots) {
    if (area_->lock_high >= kLockSlots) return Claim::full;
    free_slot = area_->lock_high;
  }
  area_->slots[free_slot] = lock;
  area_->lock_high = std::max<std::uint64_t>(area_->lock_high, free_slot + 1);
  return Claim::claimed;
}

std::vector<std::int64_t> SharedArea::held_on(std::int64_t queue) const {
  ClaimsHeld held(area_->claims);
  std::vector<std::int64_t> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && area_->slots[i].queue == queue) out.push_back(area_->slots[i].message);
  return out;
}

std::size_t SharedArea::locks_on(std::int64_t queue) const { return held_on(queue).size(); }

std::vector<SharedArea::Lock> SharedArea::locks(std::int64_t conn) const {
  ClaimsHeld held(area_->claims);
  std::vector<Lock> out;
  for (std::uint64_t i = 0; i < area_->lock_high && i < kLockSlots; ++i)
    if (area_->slots[i].message != 0 && (conn == 0 || area_->slots[i].conn == conn)) out.push_back(area_->slots[i]);
  return out;
}

void SharedArea::release(std::int64_t conn) {
  ClaimsHeld held(area_->claims);
  release_if(*area_, [&](const Lock& l) { return l.conn == conn; });
}

void SharedArea::release_message(std::int64_t message) {
  ClaimsHeld held(area_->claims);
  release_if(*area_, [&](const Lock& l) { return l.message == message; });
}

void SharedArea::release_all() {
  ClaimsHeld held(area_->claims);
  release_if(*area_, [](const Lock&) { return true; });
}

std::uint64_t SharedArea::release_count() const { return area_->releases.load(); }

std::uint32_t SharedArea::wake_value(std::int64_t queue) const {
  return area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords].load(std::memory_order_acquire);
}

void SharedArea::wake(std::int64_t queue) {
  auto& w = area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords];
  w.fetch_add(1);
  if (area_->wake_waiters.load() > 0) futex_wake_all(w);
}

void SharedArea::wait_for_change(std::int64_t queue, std::uint32_t seen, int timeout_ms) {
  area_->wake_waiters.fetch_add(1);
  futex_wait(area_->wake[static_cast<std::uint64_t>(queue) % kWakeWords], seen, timeout_ms);
  area_->wake_waiters.fetch_sub(1);
}

}  // namespace vxlink::mqi::sqlite
