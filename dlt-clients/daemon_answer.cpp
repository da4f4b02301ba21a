#include "daemon_answer.h"

#include <time.h>

#include <atomic>

namespace daemon_answer {
namespace {

constexpr struct timespec kStep = {0, 10 * 1000 * 1000};

// Set on libdlt's receiving thread.
std::atomic<bool> answered{false};

}  // namespace

void on_log_level(char[DLT_ID_SIZE], uint8_t, uint8_t) {
  answered.store(true);
}

void wait(int limit_ms) {
  for (int waited = 0; waited < limit_ms && !answered.load(); waited += kStep.tv_nsec / 1000000)
    nanosleep(&kStep, nullptr);
}

}  // namespace daemon_answer
