/* Preloaded into vexactl by its tests: notes "DEV:INO" of every directory
   that the program flushes, in the file named by FSYNC_LOG, then flushes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd) {
  static int (*real_fsync)(int);
  if (!real_fsync) real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  struct stat st;
  const char* log = getenv("FSYNC_LOG");
  if (log && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    FILE* f = fopen(log, "a");
    if (f) {
      fprintf(f, "%llu:%llu\n", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
      fclose(f);
    }
  }
  return real_fsync(fd);
}
