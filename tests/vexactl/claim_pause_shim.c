/* Preloaded into vexactl by its tests: the first open-file-description lock
   that the program asks for waits, after writing one byte to the FIFO named
   by CLAIM_READY, for one byte from the FIFO named by CLAIM_GO. The test
   acts on the record in between, as another upload would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

static void pause_once(void) {
  static int done;
  const char* ready = getenv("CLAIM_READY");
  const char* go = getenv("CLAIM_GO");
  if (done || !ready || !go) return;
  done = 1;
  int fd = open(ready, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!write(fd, "r", 1);
    close(fd);
  }
  fd = open(go, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char c;
    (void)!read(fd, &c, 1);
    close(fd);
  }
}

int fcntl(int fd, int cmd, ...) {
  static int (*real_fcntl)(int, int, ...);
  if (!real_fcntl) real_fcntl = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (cmd == F_OFD_SETLK) pause_once();
  return real_fcntl(fd, cmd, arg);
}
