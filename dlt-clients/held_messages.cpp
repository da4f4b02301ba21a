#include "held_messages.h"

#include <dlt/dlt.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace held {
namespace {

constexpr struct timespec kStep = {0, 50 * 1000 * 1000};

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// What one look at the buffer tells, given what the previous looks saw.
struct Watch {
  int used = -1;
  long long changed_ms = 0;
};

// Any change counts as movement: while a daemon reads, the buffer empties
// and the sender refills it, so only a buffer that nobody touches keeps
// exactly the same size.
State look(Watch& w, int stuck_after_ms) {
  int total = 0, used = 0;
  if (dlt_user_check_buffer(&total, &used) < 0 || used == 0) {
    w.used = 0;
    return kEmpty;
  }
  const long long now = now_ms();
  if (used != w.used) {
    w.used = used;
    w.changed_ms = now;
    return kMoving;
  }
  return now - w.changed_ms >= stuck_after_ms ? kStuck : kMoving;
}

struct Guard {
  pthread_t thread;
  int stuck_after_ms;
  const char* line;
  std::atomic<bool> stop;
  bool running;
};

Guard guard;

void* guard_thread(void*) {
  Watch w;
  while (!guard.stop.load()) {
    if (look(w, guard.stuck_after_ms) == kStuck) {
      // The blocked call never returns; the process ends from here.
      const ssize_t written = write(STDERR_FILENO, guard.line, strlen(guard.line));
      (void)written;
      _exit(1);
    }
    nanosleep(&kStep, nullptr);
  }
  return nullptr;
}

}  // namespace

State wait_until_sent(int stuck_after_ms) {
  Watch w;
  State state;
  while ((state = look(w, stuck_after_ms)) == kMoving) {
    dlt_user_log_resend_buffer();
    nanosleep(&kStep, nullptr);
  }
  return state;
}

bool start_stall_guard(int stuck_after_ms, const char* line) {
  guard.stuck_after_ms = stuck_after_ms;
  guard.line = line;
  guard.stop.store(false);
  guard.running = pthread_create(&guard.thread, nullptr, guard_thread, nullptr) == 0;
  return guard.running;
}

void stop_stall_guard() {
  if (!guard.running) return;
  guard.stop.store(true);
  pthread_join(guard.thread, nullptr);
  guard.running = false;
}

}  // namespace held
