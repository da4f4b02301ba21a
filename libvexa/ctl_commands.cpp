/*
 * Carries out vexactl's commands against a Config: opting in and out by creating or unlinking the
 * opt-in file, and status, list and show over the spool directory. Status and list go through
 * spool_names, which opens the spool and has read_names collect the sorted names of regular record
 * files. List then reads each file's head and pulls three header values out with header_value.
 * Show opens one named record beneath the spool and streams it to standard output. Every command
 * returns 0 or 1 and reports failures through ctl_error.
 */
#include "ctl_commands.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record.h"
#include "spool.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr const char msg_opted_in[] = "opted in\n";
constexpr const char msg_opted_out[] = "opted out\n";
constexpr const char fmt_status[] = "opted in: %s\nspool directory: %s\nrecords: %zu\n";
// Tab-separated columns in the order ctl_list passes them: name, creation time, classification,
// severity.
constexpr const char fmt_list_line[] = "%s\t%s\t%s\t%s\n";
constexpr const char err_create[] = "cannot create %s: %s";
constexpr const char err_remove[] = "cannot remove %s: %s";
constexpr const char err_check[] = "cannot check %s: %s";
constexpr const char err_spool[] = "cannot read spool directory %s: %s";
constexpr const char err_bad_name[] = "not a record name; use a name printed by 'vexactl list'";
constexpr const char err_no_record[] = "no record named %s in %s";
constexpr const char err_read_record[] = "cannot read record %s: %s";
constexpr const char err_write[] = "cannot write to standard output: %s";

// Enough for every header line of a record in practice; a longer head only
// shortens what list shows.
constexpr size_t head_capacity = 64 * 1024;

// The names are strdup copies owned by the list and released by free_names; an empty list has a
// null array.
struct NameList {
  char **names;
  size_t count;
};

void free_names(NameList *list) {
  for (size_t i = 0; i < list->count; ++i) free(list->names[i]);
  free(list->names);
  list->names = nullptr;
  // Resetting to empty means a second free_names call frees nothing twice.
  list->count = 0;
}

int compare_names(const void *a, const void *b) {
  // qsort hands over pointers to the array elements, so each argument is dereferenced once to
  // reach its name.
  return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Opens the spool directory without creating it. -ENOENT when it is missing.
int open_spool(const char *path) {
  // Without O_CREAT a missing directory stays missing; O_DIRECTORY makes a non-directory fail with
  // ENOTDIR.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

// The sorted names of the complete records (regular files with a record
// name) in the spool directory. Takes over dirfd.
int read_names(int dirfd, NameList *list) {
  // Cleared first so that every failure return leaves an empty list.
  list->names = nullptr;
  list->count = 0;
  DIR *dir = fdopendir(dirfd);
  if (!dir) {
    // errno is saved before close can change it; dirfd is closed here because this function owns
    // it.
    int e = errno;
    close(dirfd);
    return -e;
  }
  size_t capacity = 0;
  int result = 0;
  for (;;) {
    // readdir returns null both at the end and on error, and only a cleared errno tells the two
    // apart.
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (!entry) {
      if (errno) result = -errno;
      break;
    }
    if (!spool_is_record_name(entry->d_name)) continue;
    struct stat st;
    // dirfd is still usable while dir owns it. With AT_SYMLINK_NOFOLLOW a link is examined itself,
    // so links and directories that carry record names are skipped.
    if (fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (list->count == capacity) {
      // Capacity grows 64, 128, 256, so the 65th name is the first to trigger a realloc.
      size_t grown = capacity ? capacity * 2 : 64;
      char **names = static_cast<char **>(realloc(list->names, grown * sizeof *names));
      // On failure the old array is still in list->names, so free_names below releases it together
      // with the names copied so far.
      if (!names) {
        result = -ENOMEM;
        break;
      }
      list->names = names;
      capacity = grown;
    }
    char *copy = strdup(entry->d_name);
    if (!copy) {
      result = -ENOMEM;
      break;
    }
    list->names[list->count++] = copy;
  }
  // Also closes dirfd.
  closedir(dir);
  if (result < 0) {
    free_names(list);
    return result;
  }
  if (list->count > 1) qsort(list->names, list->count, sizeof *list->names, compare_names);
  return 0;
}

// Reads the spool's record names; a missing spool directory has none.
int spool_names(const Config *config, NameList *list) {
  int dirfd = open_spool(config->spool_dir);
  // A missing spool is an empty list: status reports 0 records and list prints nothing.
  if (dirfd == -ENOENT) {
    list->names = nullptr;
    list->count = 0;
    return 0;
  }
  if (dirfd < 0) return dirfd;
  return read_names(dirfd, list);
}

// Copies the value of header `key` from the record head into out, or
// "unknown".
void header_value(const char *head, const char *key, char *out, size_t size) {
  size_t key_len = strlen(key);
  const char *p = head;
  // Only the first VX_HEADER_COUNT lines are searched, and a line without a line feed, such as one
  // cut off at head_capacity, ends the search.
  for (int line = 0; line < VX_HEADER_COUNT && *p; ++line) {
    const char *nl = strchr(p, '\n');
    if (!nl) break;
    if (strncmp(p, key, key_len) == 0 && p[key_len] == ':' && p[key_len + 1] == ' ') {
      const char *value = p + key_len + 2;
      // snprintf truncates to size - 1 bytes, so a 300-byte classification shows only its first
      // 255 bytes.
      snprintf(out, size, "%.*s", static_cast<int>(nl - value), value);
      return;
    }
    p = nl + 1;
  }
  snprintf(out, size, "%s", "unknown");
}

int opt_in_exists(const char *path, bool *exists) {
  struct stat st;
  if (stat(path, &st) == 0) {
    *exists = true;
    return 0;
  }
  // ENOTDIR, where a path component is a file, counts as not opted in, just like ENOENT.
  if (errno == ENOENT || errno == ENOTDIR) {
    *exists = false;
    return 0;
  }
  return -errno;
}

// Creates the directory that will hold path when it is missing (one level).
void make_parent(const char *path) {
  // For "/a/b/f" only "/a/b" is made; a path with no slash or with its only slash at the start
  // makes nothing. A failing mkdir is ignored and the open that follows reports the problem.
  char parent[path_capacity];
  snprintf(parent, sizeof parent, "%s", path);
  char *slash = strrchr(parent, '/');
  if (!slash || slash == parent) return;
  *slash = '\0';
  mkdir(parent, 0755);
}

// Copies the file to standard output; 0, or the failing side's message
// and errno value.
int copy_to_stdout(int fd, const char **failed) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failed = err_read_record;
      return -errno;
    }
    if (n == 0) return 0;
    struct iovec iov = {buf, static_cast<size_t>(n)};
    int r = write_all(STDOUT_FILENO, &iov, 1);
    if (r < 0) {
      *failed = err_write;
      return r;
    }
  }
}

}  // namespace

void ctl_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  fputs("vexactl: ", stderr);
  vfprintf(stderr, format, ap);
  fputc('\n', stderr);
  va_end(ap);
}

int ctl_opt_in(const Config *config, const char *) {
  make_parent(config->opt_in_file);
  // Without O_TRUNC an existing file keeps its contents; only its existence matters to
  // opt_in_exists.
  int fd = open(config->opt_in_file, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    ctl_error(err_create, config->opt_in_file, strerror(errno));
    return 1;
  }
  int r = sync_fd(fd);
  close(fd);
  if (r < 0) {
    ctl_error(err_create, config->opt_in_file, strerror(-r));
    return 1;
  }
  fputs(msg_opted_in, stdout);
  return 0;
}

int ctl_opt_out(const Config *config, const char *) {
  // ENOENT counts as success, so opting out twice still gives status 0.
  if (unlink(config->opt_in_file) != 0 && errno != ENOENT) {
    ctl_error(err_remove, config->opt_in_file, strerror(errno));
    return 1;
  }
  fputs(msg_opted_out, stdout);
  return 0;
}

int ctl_status(const Config *config, const char *) {
  bool opted_in = false;
  int r = opt_in_exists(config->opt_in_file, &opted_in);
  if (r < 0) {
    ctl_error(err_check, config->opt_in_file, strerror(-r));
    return 1;
  }
  NameList list;
  r = spool_names(config, &list);
  if (r < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-r));
    return 1;
  }
  printf(fmt_status, opted_in ? "yes" : "no", config->spool_dir, list.count);
  free_names(&list);
  return 0;
}

int ctl_list(const Config *config, const char *) {
  NameList list;
  int r = spool_names(config, &list);
  if (r < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-r));
    return 1;
  }
  char *head = static_cast<char *>(malloc(head_capacity));
  // The spool is reopened because read_names closed its descriptor; this one is used for reading
  // each record.
  int dirfd = list.count ? open_spool(config->spool_dir) : -1;
  int status = 0;
  // With records present, a failed allocation reports ENOMEM; otherwise the failed open's error is
  // reported. Status 1 skips the loop but still frees.
  if (list.count && (!head || dirfd < 0)) {
    ctl_error(err_spool, config->spool_dir, strerror(head ? -dirfd : ENOMEM));
    status = 1;
  }
  for (size_t i = 0; status == 0 && i < list.count; ++i) {
    // An unreadable record gets an empty head, so its columns show "unknown" instead of ending the
    // listing.
    if (read_small_file(dirfd, list.names[i], head, head_capacity, true) < 0) head[0] = '\0';
    char time[64], classification[256], severity[16];
    header_value(head, header_keys[field_creation_time], time, sizeof time);
    header_value(head, header_keys[field_classification], classification, sizeof classification);
    header_value(head, header_keys[field_severity], severity, sizeof severity);
    printf(fmt_list_line, list.names[i], time, classification, severity);
  }
  if (dirfd >= 0) close(dirfd);
  free(head);
  free_names(&list);
  return status;
}

int ctl_show(const Config *config, const char *name) {
  // Only a plain record name is accepted, and it is opened relative to the
  // spool directory without following links: what the caller passes cannot
  // lead outside the spool.
  if (!spool_is_record_name(name)) {
    ctl_error(err_bad_name);
    return 1;
  }
  int dirfd = open_spool(config->spool_dir);
  if (dirfd == -ENOENT) {
    ctl_error(err_no_record, name, config->spool_dir);
    return 1;
  }
  if (dirfd < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-dirfd));
    return 1;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO placed under a record name. errno is saved
  // before close can change it.
  int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  int e = errno;
  close(dirfd);
  struct stat st;
  // A file that is not a regular file is reported the same way as a missing name.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    e = ENOENT;
  }
  if (fd < 0) {
    if (e == ENOENT || e == ELOOP) ctl_error(err_no_record, name, config->spool_dir);
    else ctl_error(err_read_record, name, strerror(e));
    return 1;
  }
  // Pending stdio output is flushed first, because copy_to_stdout writes to the descriptor
  // directly.
  fflush(stdout);
  const char *failed = nullptr;
  int r = copy_to_stdout(fd, &failed);
  close(fd);
  if (r < 0) {
    if (failed == err_read_record) ctl_error(err_read_record, name, strerror(-r));
    else ctl_error(err_write, strerror(-r));
    return 1;
  }
  return 0;
}

}  // namespace vexa
