// opt-in and opt-out: the system's opt-in file, and the spool that opting in
// prepares. Both flush the directory that holds the opt-in file, so that
// the new state survives a power cut.
#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctl_commands.h"
#include "spool.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr mode_t opt_in_mode = 0644;

// Failures that mean "not allowed" rather than "broken".
bool is_refusal(int e) {
  return e == EACCES || e == EPERM || e == EROFS;
}

// Reports a failed change of the opt-in state; for a user who may not make
// it, says whose job it is.
int report(const char* action, const char* path, int e) {
  if (geteuid() != 0 && is_refusal(e))
    warnx("changing the opt-in state is root's job: cannot %s %s: %s", action, path,
          file_error_text(-e));
  else
    warnx("cannot %s %s: %s", action, path, file_error_text(-e));
  return 1;
}

// The spool directory with the layout of spool.h, made or repaired.
int prepare_spool(const char* path) {
  const char* reason = nullptr;
  int fd = spool_open(path, &reason);
  if (fd == -ENOENT) fd = spool_create(path, true, &reason);
  if (fd == -EPERM && reason) {
    warnx("refusing spool directory %s: %s", path, reason);
    return 1;
  }
  if (fd < 0) return report("create spool directory", path, -fd);
  int r = spool_share(fd);
  close(fd);
  return r < 0 ? report("set up spool directory", path, -r) : 0;
}

}  // namespace

int ctl_opt_in(const Ctl& ctl, int, char**) {
  const char* path = config_opt_in_file(ctl.config);
  if (prepare_spool(config_spool_dir(ctl.config)) != 0) return 1;
  int r = make_parents(path);
  // A link, FIFO or device planted at the path is neither followed nor
  // opened for writing.
  int fd = r < 0 ? r : open_regular(AT_FDCWD, path, O_WRONLY | O_CREAT, links::refuse, opt_in_mode);
  if (fd < 0) return report("create", path, -fd);
  r = sync_fd(fd);
  close(fd);
  if (r == 0) r = sync_parent(path);
  if (r < 0) return report("create", path, -r);
  fputs("opted in\n", stdout);
  return 0;
}

int ctl_opt_out(const Ctl& ctl, int, char**) {
  const char* path = config_opt_in_file(ctl.config);
  if (unlink(path) != 0) {
    if (errno != ENOENT) return report("remove", path, errno);
  } else {
    int r = sync_parent(path);
    if (r < 0) return report("remove", path, -r);
  }
  fputs("opted out\n", stdout);
  return 0;
}

}  // namespace vexa
