#include "upload_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sysio.h"

namespace vexa {
namespace {

constexpr unsigned lock_mode = 0600;

// Descriptors kept for everything but the claims: the standard streams, the
// spool, its lock, libcurl's connection and the files it reads for TLS.
constexpr rlim_t other_descriptors = 64;

// Opens the lock file as the caller's own, making it when missing. -EPERM
// when the name holds something else (a link, a FIFO, another user's file).
int open_lock_file(int dirfd, int extra_flags) {
  int fd = open_regular(dirfd, upload_lock_name, O_RDWR | O_CREAT | extra_flags, links::refuse,
                        lock_mode);
  if (fd == -ELOOP || fd == -EISDIR || fd == -EINVAL) return -EPERM;
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || st.st_nlink != 1 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -EPERM;
  }
  return fd;
}

}  // namespace

int upload_lock(int dirfd) {
  struct stat spool;
  if (fstat(dirfd, &spool) != 0) return -errno;
  if (spool.st_uid != geteuid()) return -1;
  int fd = open_lock_file(dirfd, 0);
  if (fd == -EPERM) {
    // Planted: as the spool's owner the caller may remove any entry. A
    // concurrent upload doing the same makes the exclusive create fail,
    // and then the file it made is the one to open.
    if (unlinkat(dirfd, upload_lock_name, 0) != 0 && errno != ENOENT) return -errno;
    fd = open_lock_file(dirfd, O_EXCL);
    if (fd == -EEXIST) fd = open_lock_file(dirfd, 0);
  }
  if (fd < 0) return fd;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    close(fd);
    return -e;
  }
  return fd;
}

bool upload_claims_records(int dirfd) {
  struct stat spool;
  if (fstat(dirfd, &spool) != 0) return true;
  return spool.st_uid != geteuid() || (spool.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

size_t claims_possible(size_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  rlim_t needed = static_cast<rlim_t>(wanted) + other_descriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed ? needed : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return wanted;
  return limit.rlim_cur > other_descriptors + 1
             ? static_cast<size_t>(limit.rlim_cur - other_descriptors)
             : 1;
}

}  // namespace vexa
