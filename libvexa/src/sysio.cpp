/*
 * Opens regular files without being fooled by an entry swapped in between looking and opening, and
 * does reads, writes and fsync that retry after EINTR. open_regular looks with fstatat, then
 * either creates exclusively or passes to open_seen, which checks that the opened file has the
 * device and inode it saw. read_small_file builds on open_regular and read_full, and write_all
 * advances a private copy of the vectors across short writes.
 */
#include "sysio.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {

namespace {

int base_flags(links how) {
  // O_NONBLOCK keeps the open from hanging if a FIFO is swapped in after the look; open_seen then
  // rejects it by type.
  return O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (how == links::refuse ? O_NOFOLLOW : 0);
}

int open_retrying(int dirfd, const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = openat(dirfd, path, flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

}  // namespace

int file_type_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISLNK(st.st_mode)) return -ELOOP;
  if (S_ISDIR(st.st_mode)) return -EISDIR;
  return -EINVAL;
}

int open_seen(int dirfd, const char* path, int flags, links how, struct stat* st) {
  int fd = open_retrying(dirfd, path, flags | base_flags(how), 0);
  if (fd < 0) return fd;
  struct stat opened;
  int r = fstat(fd, &opened) == 0 ? file_type_error(opened) : -errno;
  // A different device or inode means the entry was replaced after the look, so nothing from it is
  // used.
  if (r == 0 && (opened.st_dev != st->st_dev || opened.st_ino != st->st_ino)) r = -ESTALE;
  if (r < 0) {
    close(fd);
    return r;
  }
  *st = opened;
  // O_NONBLOCK stays: reads and writes of a regular file ignore it.
  return fd;
}

int open_regular(int dirfd, const char* path, int flags, links how, unsigned mode) {
  const int at_flags = how == links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  // Twice at most: once more when an entry appears between the look and an
  // exclusive creation.
  for (int attempt = 0;; ++attempt) {
    struct stat st;
    if (fstatat(dirfd, path, &st, at_flags) == 0) {
      if (exclusive) return -EEXIST;
      int r = file_type_error(st);
      // O_CREAT is dropped so that, if the entry vanished since the look, the open fails instead
      // of creating a new file.
      return r < 0 ? r : open_seen(dirfd, path, flags & ~O_CREAT, how, &st);
    }
    if (errno != ENOENT || !(flags & O_CREAT)) return -errno;
    // Exclusive creation: what is opened is a new regular file, whatever
    // was planted since the look.
    int fd = open_retrying(dirfd, path, flags | O_EXCL | base_flags(how), mode);
    // A non-exclusive caller that hits EEXIST saw an entry appear since the look, so the loop
    // looks once more; on the second pass the result is returned whatever it is.
    if (fd != -EEXIST || exclusive || attempt == 1) return fd;
  }
}

const char* file_error_text(int negated_errno) {
  switch (-negated_errno) {
    case ELOOP:
      return "is a symbolic link";
    case EINVAL:
      return "not a regular file";
    case ESTALE:
      return "was replaced while being opened";
    default:
      return strerror(-negated_errno);
  }
}

int write_all(int fd, const struct iovec* iov, int count) {
  // Work on a private copy so that partial writes can advance it.
  constexpr int max_vectors = 32;
  // The copy lives in a fixed array of 32 vectors, so larger counts are refused.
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
    // A write of zero bytes while bytes remain would loop forever, so it is reported as -EIO.
    if (n == 0) return -EIO;
    size_t done = static_cast<size_t>(n);
    // For vectors of 3 and 5 bytes and a write of 4, the first vector is skipped with done left at
    // 1, and the second is advanced to its last 4 bytes.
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

ssize_t read_full(int fd, char* buf, size_t cap) {
  size_t len = 0;
  while (len < cap) {
    ssize_t n = read(fd, buf + len, cap - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(len);
}

ssize_t read_small_file(const char* path, char* buf, size_t cap, bool truncate) {
  if (cap == 0) return -EINVAL;
  buf[0] = '\0';
  int fd = open_regular(AT_FDCWD, path, O_RDONLY);
  if (fd < 0) return fd;
  ssize_t len = read_full(fd, buf, cap - 1);
  ssize_t result = len;
  // With cap 8, at most 7 bytes are read; only when all 7 arrive is one more byte probed.
  if (len == static_cast<ssize_t>(cap - 1)) {
    // Full: one probe byte tells whether anything was left out.
    char probe;
    ssize_t more = read_full(fd, &probe, 1);
    if (more < 0)
      result = more;
    else if (more > 0 && !truncate)
      result = -EFBIG;
  }
  close(fd);
  // On a read error len is negative, so the buffer is left as an empty string.
  buf[len < 0 ? 0 : len] = '\0';
  return result;
}

int sync_fd(int fd) {
  while (fsync(fd) < 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

}  // namespace vexa
