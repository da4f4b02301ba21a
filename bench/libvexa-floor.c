/* The least durable work per record, for comparison with libvexa: create a
   temporary file, write, fsync, rename, fsync the directory.
   libvexa-floor DIR N RECORD_BYTES */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: libvexa-floor DIR N RECORD_BYTES\n", stderr);
    return 2;
  }
  const char* dir = argv[1];
  long n = strtol(argv[2], NULL, 10);
  size_t size = strtoul(argv[3], NULL, 10);
  char* data = malloc(size);
  if (!data) return 1;
  memset(data, 'r', size);
  mkdir(dir, 0700);
  int dirfd = open(dir, O_RDONLY | O_DIRECTORY);
  if (dirfd < 0) return 1;
  char tmp[64], name[64];
  for (long i = 0; i < n; ++i) {
    snprintf(tmp, sizeof tmp, ".t%ld", i);
    snprintf(name, sizeof name, "r%ld", i);
    int fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, data, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0 ||
        renameat(dirfd, tmp, dirfd, name) != 0 || fsync(dirfd) != 0) {
      perror("libvexa-floor");
      return 1;
    }
  }
  close(dirfd);
  free(data);
  return 0;
}
