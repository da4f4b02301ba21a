#include "spool.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sysio.h"

namespace vexa {
namespace {

constexpr int max_name_attempts = 1000;
constexpr char temp_prefix[] = ".vexa-";
constexpr char temp_suffix[] = ".tmp";

// Shared by all threads of the process; the pid keeps processes apart.
unsigned long next_sequence() {
  static unsigned long sequence;
  return __atomic_fetch_add(&sequence, 1UL, __ATOMIC_RELAXED);
}

// The process id, asked of the kernel once per process: a fork handler
// forgets it in the child. (A child made by a raw clone() would keep the
// parent's; names stay unique all the same, since neither the temporary
// nor the final name ever replaces an existing entry.)
pthread_once_t pid_handler_once = PTHREAD_ONCE_INIT;
long cached_pid;

void forget_pid() {
  __atomic_store_n(&cached_pid, 0L, __ATOMIC_RELAXED);
}
void install_pid_handler() {
  pthread_atfork(nullptr, nullptr, forget_pid);
}

long process_id() {
  pthread_once(&pid_handler_once, install_pid_handler);
  long pid = __atomic_load_n(&cached_pid, __ATOMIC_RELAXED);
  if (pid == 0) {
    pid = static_cast<long>(getpid());
    __atomic_store_n(&cached_pid, pid, __ATOMIC_RELAXED);
  }
  return pid;
}

int temp_name(char* out, size_t size, long pid) {
  int n = snprintf(out, size, "%s%ld-%lu%s", temp_prefix, pid, next_sequence(), temp_suffix);
  return (n < 0 || static_cast<size_t>(n) >= size) ? -ENAMETOOLONG : 0;
}

int final_name(char* out, size_t size, const char* event_id, long pid) {
  struct timespec now;
  struct tm tm;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -errno;
  if (!gmtime_r(&now.tv_sec, &tm)) return -EOVERFLOW;
  char stamp[32];
  if (strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm) == 0) return -EOVERFLOW;
  int n = snprintf(out, size, "%s.%09ldZ-%s-%ld-%lu", stamp, static_cast<long>(now.tv_nsec),
                   event_id, pid, next_sequence());
  return (n < 0 || static_cast<size_t>(n) >= size) ? -ENAMETOOLONG : 0;
}

// Flushes the directory that holds path, so that a newly made entry in it
// survives a crash.
int sync_parent(const char* path) {
  char parent[4096];
  size_t len = strnlen(path, sizeof parent);
  if (len == sizeof parent) return -ENAMETOOLONG;
  memcpy(parent, path, len + 1);
  while (len > 1 && parent[len - 1] == '/') parent[--len] = '\0';
  char* slash = strrchr(parent, '/');
  if (!slash) {
    parent[0] = '.';
    parent[1] = '\0';
  } else if (slash == parent) {
    parent[1] = '\0';
  } else {
    *slash = '\0';
  }
  int fd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = sync_fd(fd);
  close(fd);
  return r;
}

// Moves tmp to a fresh final name, never replacing an existing entry.
int publish(int dirfd, const char* tmp, const char* event_id, long pid, char* name, size_t size) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    int r = final_name(name, size, event_id, pid);
    if (r < 0) return r;
    if (renameat2(dirfd, tmp, dirfd, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
    // File systems without RENAME_NOREPLACE: link() refuses existing names
    // too. A crash between link and unlink leaves only a hidden temp file.
    if (linkat(dirfd, tmp, dirfd, name, 0) == 0) {
      unlinkat(dirfd, tmp, 0);
      return 0;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

}  // namespace

int spool_open(const char* path) {
  if (!path || !*path) return -EINVAL;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno != ENOENT) return -errno;
  if (mkdir(path, 0700) == 0) {
    int r = sync_parent(path);
    if (r < 0) return r;
  } else if (errno != EEXIST) {  // EEXIST: another sender was quicker
    return -errno;
  }
  fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

namespace {

// Makes the new record durable: flushes the directory entry, or takes the
// record back when that fails, so that a caller retrying does not deliver it
// twice.
int settle(int dirfd, const char* name, char* name_out, size_t name_capacity) {
  int r = sync_fd(dirfd);
  if (r < 0) {
    unlinkat(dirfd, name, 0);
    return r;
  }
  if (name_out && name_capacity > 0) snprintf(name_out, name_capacity, "%s", name);
  return 0;
}

// Writes the record into a file that has no name until it is complete, then
// links it in under a fresh final name. A sender killed at any moment leaves
// nothing behind, not even a hidden temporary file. Returns -EOPNOTSUPP when
// the file system or /proc does not allow this, before anything is visible.
int write_anonymous(int dirfd, const char* event_id, const struct iovec* iov, int count, long pid,
                    char* name, size_t size) {
  int fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) ? -EOPNOTSUPP : -errno;
  int r = write_all(fd, iov, count);
  if (r == 0) r = sync_fd(fd);
  char proc_path[64];
  snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  for (int attempt = 0; r == 0 && attempt < max_name_attempts; ++attempt) {
    r = final_name(name, size, event_id, pid);
    if (r < 0) break;
    // linkat never replaces an existing entry: EEXIST asks for another name.
    if (linkat(AT_FDCWD, proc_path, dirfd, name, AT_SYMLINK_FOLLOW) == 0) break;
    r = errno == EEXIST ? 0 : (errno == ENOENT ? -EOPNOTSUPP : -errno);
    if (r == 0 && attempt + 1 == max_name_attempts) r = -EEXIST;
  }
  close(fd);
  return r;
}

// The fallback: a hidden temporary name in the spool, renamed when complete.
int write_named(int dirfd, const char* event_id, const struct iovec* iov, int count, long pid,
                char* name, size_t size) {
  char tmp[record_name_capacity];
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < max_name_attempts; ++attempt) {
    int r = temp_name(tmp, sizeof tmp, pid);
    if (r < 0) return r;
    fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    // A temp name left by a killed process with a reused pid: take the next.
    if (fd < 0 && errno != EEXIST && errno != EINTR) return -errno;
  }
  if (fd < 0) return -EEXIST;

  int r = write_all(fd, iov, count);
  if (r == 0) r = sync_fd(fd);
  if (close(fd) != 0 && r == 0 && errno != EINTR) r = -errno;
  if (r == 0) r = publish(dirfd, tmp, event_id, pid, name, size);
  if (r < 0) unlinkat(dirfd, tmp, 0);
  return r;
}

}  // namespace

int spool_write(int dirfd, const char* event_id, const struct iovec* iov, int count, char* name_out,
                size_t name_capacity) {
  long pid = process_id();
  char name[record_name_capacity];
  int r = write_anonymous(dirfd, event_id, iov, count, pid, name, sizeof name);
  if (r == -EOPNOTSUPP) r = write_named(dirfd, event_id, iov, count, pid, name, sizeof name);
  return r < 0 ? r : settle(dirfd, name, name_out, name_capacity);
}

bool spool_is_record_name(const char* name) {
  if (!name || name[0] == '\0' || name[0] == '.') return false;
  size_t len = 0;
  for (; name[len]; ++len) {
    unsigned char c = static_cast<unsigned char>(name[len]);
    if (len + 1 >= record_name_capacity || c <= 0x20 || c >= 0x7f || c == '/') return false;
  }
  size_t suffix_len = sizeof temp_suffix - 1;
  return !(len >= suffix_len && strcmp(name + len - suffix_len, temp_suffix) == 0);
}

}  // namespace vexa
