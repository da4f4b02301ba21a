#include "ctl_spool.h"

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "record_limits.h"
#include "sysio.h"

namespace vexa {

int ctl_open_spool(const char* path, int* dirfd) {
  *dirfd = -1;
  Refusal why;
  int fd = spool_open(path, &why);
  if (fd == -ENOENT) return 0;
  if (fd == -EPERM && why.text[0]) {
    warnx("refusing spool directory %s: %s", path, why.text);
    return 1;
  }
  if (fd < 0) {
    warnx("cannot read spool directory %s: %s", path, strerror(-fd));
    return 1;
  }
  *dirfd = fd;
  return 0;
}

namespace {

// Asked three times of every record an upload sends, and vexactl never
// changes its identity: one system call per run, not per question. (A
// function-local static would need the C++ runtime's guard.)
constexpr uid_t not_asked = static_cast<uid_t>(-1);
uid_t caller = not_asked;

}  // namespace

bool ctl_is_callers(const struct stat& st) {
  if (caller == not_asked) caller = geteuid();
  return caller == 0 || st.st_uid == caller;
}

namespace {

constexpr char why_not_callers[] = "belongs to another user";
constexpr char why_links[] = "has more than one link";

// The rules on a regular file's status that make it a record of the
// caller's; checked on the entry before it is opened and again on the
// opened file.
int record_rules(const struct stat& st, const char** why) {
  if (!ctl_is_callers(st)) {
    *why = why_not_callers;
    return ctl_not_callers;
  }
  // A file gone since the look, already unlinked.
  if (st.st_nlink == 0) return -ENOENT;
  if (st.st_nlink != 1) {
    *why = why_links;
    return -EMLINK;
  }
  if (st.st_size < 0 || static_cast<size_t>(st.st_size) > record_max_size) {
    *why = record_too_large;
    return -EFBIG;
  }
  return 0;
}

constexpr char why_claimed[] = "is being uploaded by another vexactl upload";

// Claims an opened record without waiting. The upload that holds a claim
// removes the record before it lets go of it, so a claim that comes after
// that upload's finds the file unlinked.
int claim(int fd, const char** why) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES) return -errno;
    *why = why_claimed;
    return ctl_claimed_elsewhere;
  }
  struct stat now;
  if (fstat(fd, &now) != 0) return -errno;
  return now.st_nlink == 0 ? -ENOENT : 0;
}

}  // namespace

int ctl_look_record(int dirfd, const char* name, struct stat* st, const char** why) {
  *why = nullptr;
  int r = fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
  // Whose it is comes first: a user learns nothing else about another's.
  if (r == 0 && !ctl_is_callers(*st)) r = record_rules(*st, why);
  if (r == 0) r = file_type_error(*st);
  if (r == 0) r = record_rules(*st, why);
  if (r < 0 && !*why) *why = file_error_text(r);
  return r;
}

int ctl_open_record(int dirfd, const char* name, RecordFile* out, const char** why,
                    record_open how) {
  out->fd = -1;
  int r = ctl_look_record(dirfd, name, &out->st, why);
  if (r == 0)
    r = open_seen(dirfd, name, how == record_open::claim ? O_RDWR : O_RDONLY, links::refuse,
                  &out->st);
  if (r >= 0) {
    out->fd = r;
    r = record_rules(out->st, why);
  }
  // The status checked stays the one in out->st: only the link count may
  // tell something new once the claim is held.
  if (r == 0 && how == record_open::claim) r = claim(out->fd, why);
  if (r < 0) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
    if (!*why) *why = file_error_text(r);
    return r;
  }
  return 0;
}

namespace {

// Names an entry that a command going through every record passes over,
// unless it is gone, another user's or claimed by another upload.
void name_passed_over(int result, const char* name, const char* why) {
  if (result != 0 && result != ctl_not_callers && result != -ENOENT &&
      result != ctl_claimed_elsewhere)
    warnx("skipping %s: %s", name, why);
}

}  // namespace

int ctl_open_listed(int dirfd, const char* name, RecordFile* out, record_open how) {
  const char* why;
  int r = ctl_open_record(dirfd, name, out, &why, how);
  name_passed_over(r, name, why);
  return r;
}

int ctl_look_listed(int dirfd, const char* name, struct stat* st) {
  const char* why;
  int r = ctl_look_record(dirfd, name, st, &why);
  name_passed_over(r, name, why);
  return r;
}

int ctl_stale_temps(int dirfd, NameList* list) {
  int r = spool_list(dirfd, spool_entry::temp, list);
  if (r < 0) return r;
  time_t now = time(nullptr);
  size_t kept = 0;
  for (size_t i = 0; i < list->count; ++i) {
    struct stat st;
    bool stale = fstatat(dirfd, list->names[i], &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(st.st_mode) && ctl_is_callers(st) && now - st.st_mtime > stale_seconds;
    if (stale)
      list->names[kept++] = list->names[i];
    else
      free(list->names[i]);
  }
  list->count = kept;
  return 0;
}

}  // namespace vexa
