// opt-in and opt-out: the system's opt-in file, and the spool that opting in
// prepares. Both reach the opt-in file's directory by the walk of
// path_walk.h, and flush it, so that the new state survives a power cut.
#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctl_commands.h"
#include "opt_in.h"
#include "path_walk.h"
#include "spool.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr mode_t opt_in_mode = 0644;

// Failures that mean "not allowed" rather than "broken".
bool is_refusal(int e) {
  return e == EACCES || e == EPERM || e == EROFS;
}

// Reports a failed change of the opt-in state: a path that breaks the rules
// with the broken rule, anything else with the system's reason; for a user
// who may not make the change, says whose job it is.
int report(const char* action, const char* path, int e, const Refusal& why) {
  if (e == EPERM && why.text[0])
    warnx("refusing opt-in file %s: %s", path, why.text);
  else if (geteuid() != 0 && is_refusal(e))
    warnx("changing the opt-in state is root's job: cannot %s %s: %s", action, path,
          file_error_text(-e));
  else
    warnx("cannot %s %s: %s", action, path, file_error_text(-e));
  return 1;
}

// The spool directory with the layout of spool.h, made or repaired.
int prepare_spool(const char* path) {
  Refusal why;
  int fd = spool_open(path, &why);
  if (fd == -ENOENT) fd = spool_create(path, true, &why);
  if (fd == -EPERM && why.text[0]) {
    warnx("refusing spool directory %s: %s", path, why.text);
    return 1;
  }
  if (fd < 0) return report("create spool directory", path, -fd, why);
  int r = spool_share(fd);
  close(fd);
  return r < 0 ? report("set up spool directory", path, -r, why) : 0;
}

// Creates the opt-in file name in dirfd, which must be a new file; one that
// is there already is taken only when it counts as the opt-in for the
// caller, and is opened for writing as the caller (so that a user finds
// root's file not theirs to change). A descriptor, or a negated errno value
// with the broken rule in *why for -EPERM.
int open_opt_in_file(int dirfd, const char* name, Refusal* why) {
  int fd = open_regular(dirfd, name, O_WRONLY | O_CREAT | O_EXCL, links::refuse, opt_in_mode);
  if (fd != -EEXIST) return fd;
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  if (opt_in_counts(st, why) != 0) return -EPERM;
  fd = open_seen(dirfd, name, O_WRONLY, links::refuse, &st);
  if (fd >= 0 && opt_in_counts(st, why) != 0) {
    close(fd);
    return -EPERM;
  }
  return fd;
}

}  // namespace

int ctl_opt_in(const Ctl& ctl, int, char**) {
  const char* path = config_opt_in_file(ctl.config);
  if (prepare_spool(config_spool_dir(ctl.config)) != 0) return 1;
  Refusal why;
  PathEnd end;
  int r = walk_to_parent(path, missing::create, &end, &why);
  if (r < 0) return report("create", path, -r, why);
  int fd = open_opt_in_file(end.dirfd, end.name, &why);
  r = fd < 0 ? fd : sync_fd(fd);
  if (fd >= 0) close(fd);
  if (r == 0) r = sync_dir(end.dirfd);
  close(end.dirfd);
  if (r < 0) return report("create", path, -r, why);
  fputs("opted in\n", stdout);
  return 0;
}

int ctl_opt_out(const Ctl& ctl, int, char**) {
  const char* path = config_opt_in_file(ctl.config);
  Refusal why;
  PathEnd end;
  int r = walk_to_parent(path, missing::fail, &end, &why);
  if (r == -ENOENT || r == -ENOTDIR) {
    // Nothing on the way, so no opt-in file either.
  } else if (r < 0) {
    return report("remove", path, -r, why);
  } else {
    // Whatever the name holds is removed, and nothing is followed.
    r = unlinkat(end.dirfd, end.name, 0) == 0 ? sync_dir(end.dirfd) : -errno;
    close(end.dirfd);
    if (r < 0 && r != -ENOENT) return report("remove", path, -r, why);
  }
  fputs("opted out\n", stdout);
  return 0;
}

}  // namespace vexa
