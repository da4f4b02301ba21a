// The one clock of the clients' waits: milliseconds that only go forward.
#pragma once

#include <time.h>

inline long long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
