#include "held_messages.h"

#include <dlt/dlt.h>
#include <pthread.h>
#include <semaphore.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "monotonic_ms.h"
#include "run_end.h"

namespace held {
namespace {

// The guard's look from its own thread; the waits send on and look again
// sooner, so that a run whose last messages the daemon takes a moment
// later does not end a whole step late.
constexpr long guard_step_ns = 50 * 1000 * 1000;
constexpr struct timespec wait_step = {0, 2 * 1000 * 1000};

// What the looks at the buffer have seen so far.
struct Watch {
  int used = -1;              // bytes held at the last look; -1 before the first
  long long progress_ms = 0;  // when the daemon last took something
};

// Shared by the guard thread and the waits after it, never at the same
// time: the guard is joined before the main thread looks again.
Watch watch;

// Progress is an empty buffer or one smaller than at the last look: only a
// daemon reading takes bytes out. Growth alone is no progress.
State look(int stuck_after_ms) {
  int total = 0, used = 0;
  const long long now = monotonic_ms();
  if (dlt_user_check_buffer(&total, &used) < 0 || used == 0) {
    watch.used = 0;
    watch.progress_ms = now;
    return empty;
  }
  if (watch.used < 0 || used < watch.used) watch.progress_ms = now;
  watch.used = used;
  return now - watch.progress_ms >= stuck_after_ms ? stuck : moving;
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
  until.tv_nsec += guard_step_ns;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return sem_clockwait(&guard.stop, CLOCK_MONOTONIC, &until) == 0;
}

void write_all(const char* text) {
  for (size_t left = strlen(text); left > 0;) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// The blocked call never returns, so the process ends from this thread,
// without exit handlers: libdlt's would wait for the blocked call's locks.
[[noreturn]] void end_stuck_run() {
  char cause[4096 + 128];
  run_end::describe(run_end::not_taken, cause, sizeof cause);
  write_all(guard.line);
  write_all(cause);
  write_all("\n");
  run_end::abandon(1);
}

void* guard_thread(void*) {
  do {
    if (look(guard.stuck_after_ms) == stuck) end_stuck_run();
  } while (!told_to_stop());
  return nullptr;
}

}  // namespace

State wait_until_sent(int stuck_after_ms) {
  State state;
  while ((state = look(stuck_after_ms)) == moving) {
    dlt_user_log_resend_buffer();
    nanosleep(&wait_step, nullptr);
  }
  return state;
}

State wait_for_room(int stuck_after_ms) {
  State state = look(stuck_after_ms);
  const int refused_at = watch.used;
  while (state == moving) {
    nanosleep(&wait_step, nullptr);
    dlt_user_log_resend_buffer();
    state = look(stuck_after_ms);
    if (watch.used < refused_at) break;
  }
  return state;
}

bool start_stall_guard(int stuck_after_ms, const char* line) {
  run_end::prepare();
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
