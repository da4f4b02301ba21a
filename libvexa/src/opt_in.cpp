/*
 * Decides whether the opt-in file counts. opt_in_state walks to the file's directory under the
 * path_walk rules and takes the file's status without following it. opt_in_counts then applies its
 * checks in a fixed order, so the first broken rule is the reason given.
 */
#include "opt_in.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace vexa {

// The status comes from AT_SYMLINK_NOFOLLOW, so a link shows up as a link here rather than as its
// target.
int opt_in_counts(const struct stat& st, Refusal* why) {
  if (S_ISLNK(st.st_mode))
    refuse(why, "it", rule_link);
  else if (!S_ISREG(st.st_mode))
    refuse(why, "it", "is not a regular file");
  else if (st.st_uid != 0 && st.st_uid != geteuid())
    snprintf(why->text, sizeof why->text, "it %s (uid %u)", rule_owner,
             static_cast<unsigned>(st.st_uid));
  else if (st.st_nlink != 1)
    refuse(why, "it", "has more than one link");
  else
    return 0;
  // Every broken rule gives -ECONNREFUSED, so callers can tell "not opted in" apart from failing
  // to look.
  return -ECONNREFUSED;
}

int opt_in_state(const char* path, Refusal* why) {
  PathEnd end;
  int r = walk_to_parent(path, missing::fail, &end, why);
  // A directory on the way that breaks the rule: whatever lies below it
  // could be anyone's.
  if (r == -EPERM) return -ECONNREFUSED;
  struct stat st;
  if (r == 0) {
    r = fstatat(end.dirfd, end.name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
    close(end.dirfd);
  }
  if (r == 0) return opt_in_counts(st, why);
  // A missing file and a missing or non-directory component on the way both mean there is no
  // opt-in; any other error is passed on unchanged.
  if (r != -ENOENT && r != -ENOTDIR) return r;
  snprintf(why->text, sizeof why->text, "%s", opt_in_missing);
  return -ECONNREFUSED;
}

}  // namespace vexa
