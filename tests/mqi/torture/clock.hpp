// The one clock of a torture run: CLOCK_MONOTONIC nanoseconds, the same in every process of the
// machine, so that the logs of all the workers and the controller's can be set side by side.
#pragma once

#include <time.h>

#include <cstdint>

namespace torture {

using Nanos = std::int64_t;

inline Nanos now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

inline void pause_us(long us) {
  const timespec ts{us / 1'000'000, us % 1'000'000 * 1000};
  nanosleep(&ts, nullptr);
}

}  // namespace torture
