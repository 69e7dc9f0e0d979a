// What the parts of the shared area wait and lock with: futexes on words of the mapping, robust
// process-shared mutexes, and bounded spinning.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <sched.h>

namespace vxlink::mqi::sqlite {

// Sleeps while `word` holds `seen`, at most `timeout_ms` (forever when negative); wakes sleepers.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeout_ms);
void futex_wake(std::atomic<std::uint32_t>& word, int sleepers);
void futex_wake_all(std::atomic<std::uint32_t>& word);

// A robust process-shared mutex held for one scope. When its last holder died, the kernel hands
// it to the next taker at once (EOWNERDEAD); every structure it guards is written so that a death
// at any instruction leaves it consistent, so taking it over needs no repair. Throws StoreError
// (2102) when the mutex cannot be taken.
class Held {
 public:
  explicit Held(pthread_mutex_t& m);
  ~Held() { pthread_mutex_unlock(&m_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool holds(const pthread_mutex_t& m) const { return &m == &m_; }

 private:
  pthread_mutex_t& m_;
};

void init_robust(pthread_mutex_t& m);
// Tries a robust mutex; one whose last holder died is taken over (it guards nothing to repair).
int try_robust(pthread_mutex_t& m);

std::int64_t monotonic_ns();

// Tells the core that this is a spin-wait loop: it saves power and lets a sibling hyperthread run.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Spins until `done()` or for `us` microseconds, and says whether it was done. It yields now
// and then: on a machine of few cores the process it waits for may need this one.
template <typename Done>
bool spin_until(int us, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  for (unsigned spin = 1;; ++spin) {
    if (done()) return true;
    cpu_relax();
    if (spin % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      sched_yield();
    }
  }
}

}  // namespace vxlink::mqi::sqlite
