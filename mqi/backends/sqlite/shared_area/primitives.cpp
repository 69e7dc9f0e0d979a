/*
 * Wraps the futex calls, robust mutexes and monotonic clock with which processes coordinate over
 * one mapped file.
 */
#include "mqi/backends/sqlite/shared_area/primitives.hpp"

#include "mqi/backends/sqlite/sql.hpp"
#include "mqi/core/log.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxlink::mqi::sqlite {

// Returns on a wake, a timeout or a signal, or at once if word no longer equals seen, without
// saying which, so callers must check their condition again. A negative timeout waits without
// limit; 1500 ms becomes 1 s and 500000000 ns.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeout_ms) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen,
          timeout_ms < 0 ? nullptr : &ts, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word, int sleepers) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, sleepers, nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& word) { futex_wake(word, INT_MAX); }

Held::Held(pthread_mutex_t& m) : m_(m) {
  int rc = pthread_mutex_lock(&m_);
  // The previous holder died and the lock is ours now; unlocked without being marked consistent,
  // the mutex would be unusable from then on.
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&m_);
  if (rc != 0) {
    log_line("cannot take a lock of the shared area", std::strerror(rc));
    throw StoreError{MQRC_RESOURCE_PROBLEM};
  }
}

void init_robust(pthread_mutex_t& m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&m, &attr);
  pthread_mutexattr_destroy(&attr);
}

// On 0 the caller holds the mutex and must unlock it, even if its last holder died; EBUSY means it
// is held.
int try_robust(pthread_mutex_t& m) {
  const int rc = pthread_mutex_trylock(&m);
  return rc == EOWNERDEAD ? pthread_mutex_consistent(&m) : rc;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace vxlink::mqi::sqlite
