#include "held_messages.h"

#include <dlt/dlt.h>
#include <pthread.h>
#include <semaphore.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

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
  sem_t stop;  // posted when the watched call has returned
  bool running;
};

Guard guard;

// Sleeps one step, or less if the guard is told to stop; true then.
bool told_to_stop() {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += kStep.tv_nsec;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return sem_clockwait(&guard.stop, CLOCK_MONOTONIC, &until) == 0;
}

void* guard_thread(void*) {
  Watch w;
  do {
    if (look(w, guard.stuck_after_ms) == kStuck) {
      // The blocked call never returns; the process ends from here.
      const ssize_t written = write(STDERR_FILENO, guard.line, strlen(guard.line));
      (void)written;
      _exit(1);
    }
  } while (!told_to_stop());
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
  guard.running = sem_init(&guard.stop, 0, 0) == 0 &&
                  pthread_create(&guard.thread, nullptr, guard_thread, nullptr) == 0;
  return guard.running;
}

void stop_stall_guard() {
  if (!guard.running) return;
  sem_post(&guard.stop);
  pthread_join(guard.thread, nullptr);
  sem_destroy(&guard.stop);
  guard.running = false;
}

}  // namespace held
