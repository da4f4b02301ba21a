#include "daemon_answer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "libdlt_fifos.h"
#include "monotonic_ms.h"

namespace daemon_answer {
namespace {

// Every message from the daemon starts with a user header: the pattern
// "DUH" 1, then the message type as a 32-bit number in host order. A log
// level message (type 6) goes on with the level (one byte), the trace
// status (one byte) and the context's position in libdlt's table (32 bits,
// host order): DltContext's log_level_pos.
constexpr unsigned char header_pattern[] = {'D', 'U', 'H', 1};
constexpr uint32_t log_level_type = 6;
constexpr size_t header_size = sizeof header_pattern + sizeof log_level_type;
constexpr size_t level_offset = header_size;
constexpr size_t position_offset = header_size + 2;
constexpr size_t log_level_size = position_offset + sizeof(int32_t);

// A FIFO holds at most this much unless its owner made it larger; libdlt
// does not.
constexpr size_t peek_size = 64 * 1024;

// While the FIFO holds bytes that are not the answer, poll would report it
// readable at once: the wait looks again after a step that grows from the
// first to the last, so that a quick answer costs little delay and a late
// one little processor time.
constexpr long first_step_us = 250;
constexpr long last_step_us = 16000;

constexpr int max_contexts = 2;
constexpr char injection_off[] = "DLT_DISABLE_INJECTION_MSG_AT_USER";

// What libdlt's callback has reported, per registered context. Written on
// libdlt's receiving thread; `registered` publishes the ids.
struct Noted {
  char id[DLT_ID_SIZE];
  std::atomic<int> level{no_answer};
};
Noted noted[max_contexts];
std::atomic<int> registered{0};

// A byte here ends the wait's poll when the callback has run.
int wake_read = -1;
std::atomic<int> wake_write{-1};

// The program's own FIFO, opened once for reading beside libdlt; -1 when
// it is not a FIFO of this user (a symlink or anything else in its place
// is left alone).
int fifo = -1;
bool fifo_tried = false;

int open_fifo() {
  char path[4096];
  if (!libdlt_fifos::client_fifo(path, sizeof path)) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

void on_log_level(char id[DLT_ID_SIZE], uint8_t level, uint8_t) {
  const int n = registered.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (memcmp(noted[i].id, id, DLT_ID_SIZE) == 0) noted[i].level.store(level);
  const int fd = wake_write.load();
  if (fd >= 0) {
    const ssize_t written = write(fd, "", 1);
    (void)written;
  }
}

const Noted* noted_for(const DltContext& context) {
  const int n = registered.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (memcmp(noted[i].id, context.contextID, DLT_ID_SIZE) == 0) return &noted[i];
  return nullptr;
}

// The newest answer for the context at `position` in `bytes`.
int answer_in(const unsigned char* bytes, size_t n, int32_t position) {
  unsigned char wanted[header_size];
  memcpy(wanted, header_pattern, sizeof header_pattern);
  memcpy(wanted + sizeof header_pattern, &log_level_type, sizeof log_level_type);
  int level = no_answer;
  for (size_t i = 0; i + log_level_size <= n; ++i) {
    if (memcmp(bytes + i, wanted, header_size) != 0) continue;
    int32_t at;
    memcpy(&at, bytes + i + position_offset, sizeof at);
    if (at == position) level = bytes[i + level_offset];
  }
  return level;
}

struct Look {
  int level = no_answer;
  bool other_bytes = false;  // the FIFO holds something, just not the answer
};

// Copies what the FIFO holds with tee(2), which leaves it there for
// libdlt, and looks for the answer in the copy.
Look look(const int peek[2], int32_t position) {
  static unsigned char bytes[peek_size];
  Look seen;
  const ssize_t n = tee(fifo, peek[1], peek_size, SPLICE_F_NONBLOCK);
  if (n <= 0) return seen;
  size_t got = 0;
  for (ssize_t r; got < static_cast<size_t>(n) &&
                  (r = read(peek[0], bytes + got, static_cast<size_t>(n) - got)) > 0;)
    got += static_cast<size_t>(r);
  seen.level = answer_in(bytes, got, position);
  seen.other_bytes = seen.level == no_answer;
  return seen;
}

void drain(int fd) {
  char sink[64];
  while (read(fd, sink, sizeof sink) > 0) {
  }
}

// Sends on what libdlt holds back; true while something is left there.
bool holding_back() {
  int total = 0, used = 0;
  if (dlt_user_check_buffer(&total, &used) < 0 || used == 0) return false;
  dlt_user_log_resend_buffer();
  return dlt_user_check_buffer(&total, &used) >= 0 && used > 0;
}

}  // namespace

DltReturnValue register_context(DltContext* context, const char* id, const char* description) {
  const int n = registered.load();
  if (n < max_contexts) {
    dlt_set_id(noted[n].id, id);
    registered.store(n + 1, std::memory_order_release);
  }
  return dlt_register_context_llccb(context, id, description, on_log_level);
}

int wait(const DltContext& context, int limit_ms) {
  const Noted* from_callback = noted_for(context);
  if (wake_read < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_read = fds[0];
      wake_write.store(fds[1]);
    }
  }
  if (!fifo_tried) {
    fifo_tried = true;
    fifo = open_fifo();
  }
  int peek[2] = {-1, -1};
  const bool watching = fifo >= 0 && pipe2(peek, O_NONBLOCK | O_CLOEXEC) == 0;

  const long long deadline = monotonic_ms() + limit_ms;
  long step_us = first_step_us;
  int level = no_answer;
  for (;;) {
    // Emptied before the looks: a callback after them leaves its byte for
    // the poll.
    if (wake_read >= 0) drain(wake_read);
    const Look seen = watching ? look(peek, context.log_level_pos) : Look{};
    level = seen.level;
    if (level == no_answer && from_callback != nullptr) level = from_callback->level.load();
    if (level != no_answer) break;
    const bool holding = holding_back();
    const long long left = deadline - monotonic_ms();
    if (left <= 0) break;
    struct pollfd fds[2] = {{wake_read, POLLIN, 0}, {fifo, POLLIN, 0}};
    // Block until the daemon writes or the callback runs, unless there is
    // nothing to block on: bytes already waiting, libdlt's buffer to send
    // on, or no pipe for the callback to wake the poll.
    const bool block = !seen.other_bytes && !holding && wake_read >= 0;
    long wait_us = left * 1000;
    if (!block) {
      wait_us = wait_us < step_us ? wait_us : step_us;
      step_us = step_us * 2 < last_step_us ? step_us * 2 : last_step_us;
    }
    const struct timespec timeout = {static_cast<time_t>(wait_us / 1000000),
                                     static_cast<long>(wait_us % 1000000) * 1000L};
    ppoll(fds, block && watching ? 2 : 1, &timeout, nullptr);
  }
  if (watching) {
    close(peek[0]);
    close(peek[1]);
  }
  return level;
}

int level_in_force(const DltContext& context, int answered) {
  if (getenv(injection_off) != nullptr && context.log_level_ptr != nullptr)
    return *context.log_level_ptr;
  return answered;
}

}  // namespace daemon_answer
