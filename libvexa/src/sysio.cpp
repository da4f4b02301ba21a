#include "sysio.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexa {

int write_all(int fd, const struct iovec* iov, int count) {
  // Work on a private copy so that partial writes can advance it.
  constexpr int max_vectors = 32;
  if (count < 0 || count > max_vectors) return -EINVAL;
  struct iovec left[max_vectors];
  for (int i = 0; i < count; ++i) left[i] = iov[i];
  int first = 0;
  while (first < count) {
    if (left[first].iov_len == 0) {
      ++first;
      continue;
    }
    ssize_t n = writev(fd, left + first, count - first);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) return -EIO;
    size_t done = static_cast<size_t>(n);
    while (first < count && done >= left[first].iov_len) {
      done -= left[first].iov_len;
      ++first;
    }
    if (first < count) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return 0;
}

ssize_t read_small_file(int dirfd, const char* path, char* buf, size_t cap, bool truncate) {
  if (cap == 0) return -EINVAL;
  int fd;
  do {
    fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  size_t len = 0;
  ssize_t result = 0;
  for (;;) {
    if (len == cap - 1) {
      // Full: one probe byte tells whether anything was left out.
      char probe;
      ssize_t n;
      do {
        n = read(fd, &probe, 1);
      } while (n < 0 && errno == EINTR);
      if (n < 0)
        result = -errno;
      else if (n > 0 && !truncate)
        result = -EFBIG;
      break;
    }
    ssize_t n = read(fd, buf + len, cap - 1 - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -errno;
      break;
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  close(fd);
  buf[len] = '\0';
  if (result < 0) return result;
  return static_cast<ssize_t>(len);
}

int sync_fd(int fd) {
  while (fsync(fd) < 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

}  // namespace vexa
