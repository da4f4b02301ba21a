/* The cheapest durable write of one file, the floor for posting one record:
   an unnamed file (O_TMPFILE) in DIR, written, flushed, linked in under a
   fresh name, and the directory flushed. One file per process, as
   vexa-record-gen posts one record per process. Numbers are read and
   written by hand: the C library's strtoul and printf would touch code
   pages that the work itself does not need.
     libvexa-floor DIR BYTES */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Writes v in decimal at out and returns the end. */
static char* put_decimal(char* out, unsigned long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

int main(int argc, char** argv) {
  char data[16384];
  size_t size = 0;
  const char* p = argc == 3 ? argv[2] : "";
  while (*p >= '0' && *p <= '9' && size <= sizeof data) size = size * 10 + (size_t)(*p++ - '0');
  if (argc != 3 || *p != '\0' || p == argv[2] || size > sizeof data) {
    fputs("usage: libvexa-floor DIR BYTES (at most 16384)\n", stderr);
    return 2;
  }
  memset(data, 'r', size);
  int dirfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd = dirfd < 0 ? -1 : openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  static const char fd_dir[] = "/proc/self/fd/";
  char proc[sizeof fd_dir + 24], name[32] = "floor-";
  *put_decimal(proc + sizeof fd_dir - 1, (unsigned long)fd) = '\0';
  memcpy(proc, fd_dir, sizeof fd_dir - 1);
  *put_decimal(name + 6, (unsigned long)getpid()) = '\0';
  if (fd < 0 || write(fd, data, size) != (ssize_t)size || fsync(fd) != 0 ||
      linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW) != 0 || fsync(dirfd) != 0) {
    perror("libvexa-floor");
    return 1;
  }
  return 0;
}
