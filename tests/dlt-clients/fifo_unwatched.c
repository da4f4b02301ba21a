/* Preloaded into a DLT client: its own FIFO cannot be opened for reading
 * without following links, the way the programs open it to watch it, as if
 * it were not the user's. libdlt's own opening (read and write) goes
 * through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

int open(const char* path, int flags, ...) {
  if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_NOFOLLOW) != 0 &&
      strstr(path, "/dltpipes/dlt") != NULL) {
    errno = EACCES;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  return next(path, flags, mode);
}
