#include "spool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "path_walk.h"
#include "put_text.h"
#include "random_id.h"
#include "sysio.h"
#include "utc_time.h"

namespace vexa {
namespace {

constexpr int max_name_attempts = 100;
constexpr char temp_prefix[] = ".vexa-";
constexpr char temp_suffix[] = ".tmp";
// Every record name, position by position: 'd' a digit, 'h' a lower-case
// hexadecimal digit, anything else itself.
constexpr char record_name_shape[] = "ddddddddTdddddd.dddddddddZ-hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh";
static_assert(sizeof record_name_shape - 1 == 27 + event_id_length);
static_assert(record_name_shape[record_time_length] == '-', "the time ends where the shape says");
constexpr mode_t shared_mode = 01777;
constexpr mode_t private_mode = 0700;
constexpr mode_t record_mode = 0600;

// The random part of a name is an event id (random_id.h).
bool is_hex(char c) {
  return vexa_rules::in_event_id_alphabet(c);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int temp_name(char* out, size_t size) {
  char random[event_id_length + 1];
  int r = random_event_id(random);
  if (r < 0) return r;
  if (size < sizeof temp_prefix + event_id_length + sizeof temp_suffix - 1) return -ENAMETOOLONG;
  char* p = put_bytes(out, temp_prefix, sizeof temp_prefix - 1);
  p = put_bytes(p, random, event_id_length);
  p = put_bytes(p, temp_suffix, sizeof temp_suffix);
  return 0;
}

}  // namespace

char* put_record_time(char* out, const UtcTime& t) {
  char* p = put_utc(out, t, false);
  p = put_char(p, '.');
  p = put_unsigned(p, static_cast<unsigned long>(t.nanoseconds), 9);
  return put_char(p, 'Z');
}

namespace {

int final_name(char* out, size_t size) {
  UtcTime now;
  int r = utc_now(&now);
  char random[event_id_length + 1];
  if (r == 0) r = random_event_id(random);
  if (r < 0) return r;
  // Built aside: only a year past 9999 makes the name longer than usual.
  char text[utc_text_capacity + sizeof record_name_shape];
  char* p = put_record_time(text, now);
  p = put_char(p, '-');
  p = put_bytes(p, random, event_id_length + 1);
  const size_t length = static_cast<size_t>(p - text);
  if (length > size) return -ENAMETOOLONG;
  memcpy(out, text, length);
  return 0;
}

// Whether the rules for a spool directory hold for what fd names: those for
// every directory on the way, and the owner's.
int check_spool(int fd, Refusal* why) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -errno;
  const char* broken = directory_rule(st);
  if (!broken && st.st_uid != 0 && st.st_uid != geteuid()) broken = rule_owner;
  return broken ? refuse(why, "it", broken) : 0;
}

// Whether the caller is the machine's root: uid 0 in the initial user
// namespace, or in a namespace that maps its uid 0 to that one. The root of
// a user namespace that another user made is that user outside, and a spool
// it laid out for everyone would be that user's. Where /proc cannot tell,
// the answer is no: a private spool is the safe mistake.
bool is_machine_root() {
  if (geteuid() != 0) return false;
  char map[1024];
  if (read_small_file("/proc/self/uid_map", map, sizeof map, true) <= 0) return false;
  // Lines of "INSIDE OUTSIDE COUNT"; uid 0 can only lie in the range that
  // starts at 0 inside.
  for (char* p = map; *p;) {
    char* end;
    unsigned long inside = strtoul(p, &end, 10);
    unsigned long outside = strtoul(end, &end, 10);
    unsigned long count = strtoul(end, &end, 10);
    if (inside == 0 && count > 0) return outside == 0;
    char* next = strchr(end, '\n');
    if (!next) break;
    p = next + 1;
  }
  return false;
}

// Delivery through an unnamed file needs /proc to name it by descriptor.
// Whether it is there is asked once per process.
enum : int { proc_unknown, proc_present, proc_missing };
int proc_state = proc_unknown;

bool proc_usable() {
  int state = __atomic_load_n(&proc_state, __ATOMIC_RELAXED);
  if (state == proc_unknown) {
    state = access("/proc/thread-self/fd", X_OK) == 0 ? proc_present : proc_missing;
    __atomic_store_n(&proc_state, state, __ATOMIC_RELAXED);
  }
  return state == proc_present;
}

// Gives the record file open as fd exactly record_mode: the sender's umask
// must not make a record unreadable to its sender. Changing the mode is a
// journalled metadata update, so it is done only when the umask took bits
// away. *st receives the file's status.
int ensure_record_mode(int fd, struct stat* st) {
  if (fstat(fd, st) != 0) return -errno;
  if ((st->st_mode & 07777) == record_mode) return 0;
  return fchmod(fd, record_mode) == 0 ? 0 : -errno;
}

// True when name in dirfd is the file whose status is written.
bool same_file(int dirfd, const char* name, const struct stat& written) {
  struct stat linked;
  return fstatat(dirfd, name, &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
         linked.st_dev == written.st_dev && linked.st_ino == written.st_ino;
}

// Writes the record into a file that has no name until it is complete, then
// links it in under a fresh final name. A sender killed at any moment leaves
// nothing behind, not even a hidden temporary file. Returns -EOPNOTSUPP when
// the file system or /proc does not allow this, before anything is visible.
int write_anonymous(int dirfd, const struct iovec* iov, int count, char* name, size_t size) {
  if (!proc_usable()) return -EOPNOTSUPP;
  int fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, record_mode);
  if (fd < 0)
    return (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) ? -EOPNOTSUPP : -errno;
  struct stat written;
  int r = ensure_record_mode(fd, &written);
  if (r == 0) r = write_all(fd, iov, count);
  if (r == 0) r = sync_fd(fd);
  // This thread's own descriptor table: a thread that unshared its table
  // would otherwise link whatever the main thread has open under fd's number.
  static constexpr char fd_dir[] = "/proc/thread-self/fd/";
  char proc_path[sizeof fd_dir + decimal_capacity];
  *put_unsigned(put_bytes(proc_path, fd_dir, sizeof fd_dir - 1), static_cast<unsigned>(fd), 0) =
      '\0';
  for (int attempt = 0; r == 0; ++attempt) {
    if (attempt == max_name_attempts) {
      r = -EEXIST;
      break;
    }
    r = final_name(name, size);
    if (r < 0) break;
    if (linkat(AT_FDCWD, proc_path, dirfd, name, AT_SYMLINK_FOLLOW) == 0) {
      // Link through a path: make sure that the name now holds what was
      // written, and take back anything else.
      if (!same_file(dirfd, name, written)) {
        unlinkat(dirfd, name, 0);
        r = -EIO;
      }
      break;
    }
    // linkat never replaces an existing entry: EEXIST asks for another name.
    if (errno == EEXIST) continue;
    if (errno == ENOENT) __atomic_store_n(&proc_state, proc_missing, __ATOMIC_RELAXED);
    r = errno == ENOENT ? -EOPNOTSUPP : -errno;
  }
  close(fd);
  return r;
}

// Moves tmp to a fresh final name, never replacing an existing entry.
int publish(int dirfd, const char* tmp, char* name, size_t size) {
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    int r = final_name(name, size);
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

// The fallback: a hidden temporary name in the spool, renamed when complete.
int write_named(int dirfd, const struct iovec* iov, int count, char* name, size_t size) {
  char tmp[record_name_capacity];
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < max_name_attempts; ++attempt) {
    int r = temp_name(tmp, sizeof tmp);
    if (r < 0) return r;
    fd = open_regular(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL, links::refuse, record_mode);
    if (fd < 0 && fd != -EEXIST) return fd;
  }
  if (fd < 0) return -EEXIST;

  struct stat st;
  int r = ensure_record_mode(fd, &st);
  if (r == 0) r = write_all(fd, iov, count);
  if (r == 0) r = sync_fd(fd);
  if (close(fd) != 0 && r == 0 && errno != EINTR) r = -errno;
  if (r == 0) r = publish(dirfd, tmp, name, size);
  if (r < 0) unlinkat(dirfd, tmp, 0);
  return r;
}

int compare_names(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int append_name(NameList* list, size_t* capacity, const char* name) {
  if (list->count == *capacity) {
    size_t grown = *capacity ? *capacity * 2 : 64;
    char** names = static_cast<char**>(realloc(list->names, grown * sizeof *names));
    if (!names) return -ENOMEM;
    list->names = names;
    *capacity = grown;
  }
  char* copy = strdup(name);
  if (!copy) return -ENOMEM;
  list->names[list->count++] = copy;
  return 0;
}

}  // namespace

namespace {

// Opens name in dirfd as the spool directory: never through a link.
int open_spool_at(int dirfd, const char* name, Refusal* why) {
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    struct stat st;
    if ((e == ELOOP || e == ENOTDIR) && fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      return refuse(why, "it", rule_link);
    return -e;
  }
  int r = check_spool(fd, why);
  if (r < 0) {
    close(fd);
    return r;
  }
  return fd;
}

// Makes the spool directory name in dirfd with the layout above, or opens
// the one that another sender made first.
int make_spool_at(int dirfd, const char* name, Refusal* why) {
  if (mkdirat(dirfd, name, private_mode) != 0)
    return errno == EEXIST ? open_spool_at(dirfd, name, why) : -errno;
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  // The mode is set after mkdir, so that no umask can narrow it.
  int r = 0;
  if (is_machine_root()) {
    if (fchown(fd, 0, 0) != 0 || fchmod(fd, shared_mode) != 0) r = -errno;
  } else if (fchmod(fd, private_mode) != 0) {
    r = -errno;
  }
  if (r == 0) r = sync_dir(dirfd);
  if (r == 0) r = check_spool(fd, why);
  if (r < 0) {
    close(fd);
    return r;
  }
  return fd;
}

}  // namespace

int spool_open(const char* path, Refusal* why) {
  PathEnd end;
  int r = walk_to_parent(path, missing::fail, &end, why);
  if (r < 0) return r;
  r = open_spool_at(end.dirfd, end.name, why);
  close(end.dirfd);
  return r;
}

int spool_create(const char* path, bool parents, Refusal* why) {
  PathEnd end;
  int r = walk_to_parent(path, parents ? missing::create : missing::fail, &end, why);
  if (r < 0) return r;
  r = make_spool_at(end.dirfd, end.name, why);
  close(end.dirfd);
  return r;
}

int spool_share(int dirfd) {
  struct stat st;
  if (fstat(dirfd, &st) != 0) return -errno;
  if (st.st_uid != 0 || !is_machine_root()) return 0;
  if ((st.st_mode & 07777) == shared_mode && st.st_gid == 0) return 0;
  if (fchown(dirfd, 0, 0) != 0 || fchmod(dirfd, shared_mode) != 0) return -errno;
  return 0;
}

int spool_write(int dirfd, const struct iovec* iov, int count, char* name_out,
                size_t name_capacity) {
  char name[record_name_capacity];
  int r = write_anonymous(dirfd, iov, count, name, sizeof name);
  if (r == -EOPNOTSUPP) r = write_named(dirfd, iov, count, name, sizeof name);
  if (r < 0) return r;
  // Make the new entry durable, or take the record back so that a caller
  // retrying does not deliver it twice.
  r = sync_fd(dirfd);
  if (r < 0) {
    unlinkat(dirfd, name, 0);
    return r;
  }
  if (name_out && name_capacity > 0) {
    const size_t length = strnlen(name, name_capacity - 1);
    *put_bytes(name_out, name, length) = '\0';
  }
  return 0;
}

bool spool_is_record_name(const char* name) {
  if (!name) return false;
  size_t i = 0;
  for (; record_name_shape[i]; ++i) {
    char want = record_name_shape[i];
    char c = name[i];
    bool fits = want == 'd' ? is_digit(c) : want == 'h' ? is_hex(c) : c == want;
    if (!fits) return false;
  }
  return name[i] == '\0';
}

bool spool_is_temp_name(const char* name) {
  if (!name || strncmp(name, temp_prefix, sizeof temp_prefix - 1) != 0) return false;
  const char* middle = name + sizeof temp_prefix - 1;
  size_t len = 0;
  while (is_hex(middle[len]) || middle[len] == '-') ++len;
  return len > 0 && strcmp(middle + len, temp_suffix) == 0;
}

int spool_scan(int dirfd, spool_entry kind, int (*visit)(void* context, const char* name),
               void* context) {
  int own = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return -errno;
  DIR* dir = fdopendir(own);
  if (!dir) {
    int e = errno;
    close(own);
    return -e;
  }
  rewinddir(dir);
  int result = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      if (errno) result = -errno;
      break;
    }
    bool wanted = kind == spool_entry::record ? spool_is_record_name(entry->d_name)
                                              : spool_is_temp_name(entry->d_name);
    if (wanted) result = visit(context, entry->d_name);
    if (result < 0) break;
  }
  closedir(dir);
  return result;
}

int spool_list(int dirfd, spool_entry kind, NameList* list) {
  list->names = nullptr;
  list->count = 0;
  struct Growing {
    NameList* list;
    size_t capacity;
  } growing = {list, 0};
  int result = spool_scan(
      dirfd, kind,
      [](void* context, const char* name) {
        Growing* g = static_cast<Growing*>(context);
        return append_name(g->list, &g->capacity, name);
      },
      &growing);
  if (result < 0) {
    free_names(list);
    return result;
  }
  if (list->count > 1) qsort(list->names, list->count, sizeof *list->names, compare_names);
  return 0;
}

void free_names(NameList* list) {
  for (size_t i = 0; i < list->count; ++i) free(list->names[i]);
  free(list->names);
  list->names = nullptr;
  list->count = 0;
}

}  // namespace vexa
