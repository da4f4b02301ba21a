#include "ctl_spool.h"

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace vexa {

int ctl_open_spool(const char* path, int* dirfd) {
  *dirfd = -1;
  const char* reason = nullptr;
  int fd = spool_open(path, &reason);
  if (fd == -ENOENT) return 0;
  if (fd == -EPERM && reason) {
    warnx("refusing spool directory %s: %s", path, reason);
    return 1;
  }
  if (fd < 0) {
    warnx("cannot read spool directory %s: %s", path, strerror(-fd));
    return 1;
  }
  *dirfd = fd;
  return 0;
}

bool ctl_is_callers(const struct stat& st) {
  uid_t me = geteuid();
  return S_ISREG(st.st_mode) && (me == 0 || st.st_uid == me);
}

int ctl_stale_temps(int dirfd, NameList* list) {
  int r = spool_list(dirfd, spool_entry::temp, list);
  if (r < 0) return r;
  time_t now = time(nullptr);
  size_t kept = 0;
  for (size_t i = 0; i < list->count; ++i) {
    struct stat st;
    bool stale = fstatat(dirfd, list->names[i], &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 ctl_is_callers(st) && now - st.st_mtime > stale_seconds;
    if (stale)
      list->names[kept++] = list->names[i];
    else
      free(list->names[i]);
  }
  list->count = kept;
  return 0;
}

}  // namespace vexa
