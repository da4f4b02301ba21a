/* Preloaded to make every fork() of the process fail as it does at the
 * process limit. */
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

pid_t fork(void) {
  errno = EAGAIN;
  return -1;
}
