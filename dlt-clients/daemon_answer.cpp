#include "daemon_answer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace daemon_answer {
namespace {

// Where libdlt makes the program's FIFO: dlt<pid> in dltpipes below
// DLT_PIPE_DIR, or below /tmp without it.
constexpr char default_pipe_dir[] = "/tmp";
constexpr char fifo_format[] = "%s/dltpipes/dlt%d";

// Every message from the daemon starts with a user header: the pattern
// "DUH" 1, then the message type as a 32-bit number in host order. The
// answer to a context registration has type 6 (log level); the one other
// message a registration brings, the log state after the application's,
// has type 12.
constexpr unsigned char header_pattern[] = {'D', 'U', 'H', 1};
constexpr uint32_t log_level_type = 6;

// The answer is small; what sits before it is a few bytes more at most.
constexpr size_t peek_size = 4096;

// While the FIFO holds something that is not the answer, poll would report
// it at once; the wait then looks again after this step instead.
constexpr struct timespec stale_step = {0, 200 * 1000};

// Set on libdlt's receiving thread; the byte in `wake` ends a poll.
std::atomic<bool> answered{false};
int wake_read = -1;
std::atomic<int> wake_write{-1};

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The program's own FIFO, opened for reading beside libdlt; -1 when it is
// not a FIFO of this user (a symlink or anything else in its place is
// left alone).
int open_fifo() {
  const char* dir = getenv("DLT_PIPE_DIR");
  char path[4096];
  const int n =
      snprintf(path, sizeof path, fifo_format,
               dir != nullptr && *dir != '\0' ? dir : default_pipe_dir, static_cast<int>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool holds_answer(const unsigned char* bytes, size_t n) {
  unsigned char wanted[sizeof header_pattern + sizeof log_level_type];
  memcpy(wanted, header_pattern, sizeof header_pattern);
  memcpy(wanted + sizeof header_pattern, &log_level_type, sizeof log_level_type);
  for (size_t i = 0; i + sizeof wanted <= n; ++i)
    if (memcmp(bytes + i, wanted, sizeof wanted) == 0) return true;
  return false;
}

enum Fifo { fifo_empty, fifo_answer, fifo_other };

// Copies what the FIFO holds into `peek` with tee(2), which leaves it in
// the FIFO for libdlt, and looks for the answer in the copy.
Fifo look(int fifo, const int peek[2]) {
  const ssize_t n = tee(fifo, peek[1], peek_size, SPLICE_F_NONBLOCK);
  if (n <= 0) return fifo_empty;
  unsigned char bytes[peek_size];
  size_t got = 0;
  for (ssize_t r; got < static_cast<size_t>(n) &&
                  (r = read(peek[0], bytes + got, static_cast<size_t>(n) - got)) > 0;)
    got += static_cast<size_t>(r);
  return holds_answer(bytes, got) ? fifo_answer : fifo_other;
}

bool wait_on(int fifo, int limit_ms) {
  int peek[2];
  if (pipe2(peek, O_NONBLOCK | O_CLOEXEC) != 0) return answered.load();
  const long long deadline = now_ms() + limit_ms;
  bool result = false;
  for (;;) {
    const Fifo seen = look(fifo, peek);
    if (answered.load() || seen == fifo_answer) {
      result = true;
      break;
    }
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    struct pollfd fds[2] = {{wake_read, POLLIN, 0}, {fifo, POLLIN, 0}};
    const bool stale = seen == fifo_other;
    const struct timespec until_deadline = {static_cast<time_t>(left / 1000),
                                            static_cast<long>(left % 1000) * 1000000L};
    // A FIFO that holds something else is readable already: watch only the
    // callback's byte until the next look.
    ppoll(fds, stale ? 1 : 2, stale ? &stale_step : &until_deadline, nullptr);
    // The daemon closed its end: no answer will come any more.
    if (!stale && (fds[1].revents & POLLHUP) != 0 && look(fifo, peek) != fifo_answer &&
        !answered.load())
      break;
  }
  close(peek[0]);
  close(peek[1]);
  return result;
}

}  // namespace

void on_log_level(char[DLT_ID_SIZE], uint8_t, uint8_t) {
  answered.store(true);
  const int fd = wake_write.load();
  if (fd >= 0) {
    const ssize_t written = write(fd, "", 1);
    (void)written;
  }
}

bool wait(int limit_ms) {
  if (answered.load()) return true;
  if (wake_read < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    wake_read = fds[0];
    wake_write.store(fds[1]);
  }
  const int fifo = open_fifo();
  if (fifo < 0) return answered.load();
  const bool result = wait_on(fifo, limit_ms);
  close(fifo);
  return result;
}

}  // namespace daemon_answer
