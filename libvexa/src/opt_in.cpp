#include "opt_in.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vexa {

int opt_in_state(const char* path, const char** detail) {
  struct stat st;
  const char* why;
  if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode)) return 0;
    why = "it is not a regular file";
  } else if (errno == ENOENT || errno == ENOTDIR) {
    why = "it does not exist";
  } else {
    return -errno;
  }
  if (detail) *detail = why;
  return -ECONNREFUSED;
}

}  // namespace vexa
