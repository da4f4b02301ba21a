/* The cheapest durable write of one file, the floor for posting one record:
   an unnamed file (O_TMPFILE) in DIR, written, flushed, linked in under a
   fresh name, and the directory flushed. One file per process, as
   vexa-record-gen posts one record per process.
     libvexa-floor DIR BYTES */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: libvexa-floor DIR BYTES\n", stderr);
    return 2;
  }
  size_t size = strtoul(argv[2], NULL, 10);
  char data[16384];
  if (size > sizeof data) {
    fputs("libvexa-floor: at most 16384 bytes\n", stderr);
    return 2;
  }
  memset(data, 'r', size);
  int dirfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd = dirfd < 0 ? -1 : openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  char proc[64], name[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  snprintf(name, sizeof name, "floor-%ld", (long)getpid());
  if (fd < 0 || write(fd, data, size) != (ssize_t)size || fsync(fd) != 0 ||
      linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW) != 0 || fsync(dirfd) != 0) {
    perror("libvexa-floor");
    return 1;
  }
  return 0;
}
