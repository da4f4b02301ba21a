/*
 * Implements vexactl's subcommands. Each takes the configuration and one argument, and returns the
 * process exit status, 0 or 1, after printing either its result on standard output or a single
 * "vexactl: " line on standard error. Opting in creates an empty marker file and opting out
 * removes it. status reports that file and the number of records. list prints one tab-separated
 * line per spool record, with three header values read from the head of the record, and show
 * copies one record's bytes unchanged to standard output.
 */
#include "ctl_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctl_spool.h"
#include "vx_record.h"
#include "spool.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr const char msg_opted_in[] = "opted in\n";
constexpr const char msg_opted_out[] = "opted out\n";
constexpr const char fmt_status[] = "opted in: %s\nspool directory: %s\nrecords: %zu\n";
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

// Any stat success counts as opted in, whatever the file type; a missing file, or a non-directory
// in the path, counts as opted out; any other error comes back as a negative errno.
int opt_in_exists(const char* path, bool* exists) {
  struct stat st;
  if (stat(path, &st) == 0) {
    *exists = true;
    return 0;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    *exists = false;
    return 0;
  }
  return -errno;
}

// Creates the directory that will hold path when it is missing (one level).
void make_parent(const char* path) {
  // For "/a/b/opt-in" this makes "/a/b". A path with no slash, or with only a leading one, returns
  // at once. A failing mkdir is ignored, since the open that follows reports the failure.
  char parent[path_capacity];
  snprintf(parent, sizeof parent, "%s", path);
  char* slash = strrchr(parent, '/');
  if (!slash || slash == parent) return;
  *slash = '\0';
  mkdir(parent, 0755);
}

// Copies the file to standard output; 0, or the failing side's message
// and errno value.
int copy_to_stdout(int fd, const char** failed) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // An interrupted read is retried; it is not a failure.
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

void ctl_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  fputs("vexactl: ", stderr);
  vfprintf(stderr, format, ap);
  fputc('\n', stderr);
  va_end(ap);
}

int ctl_opt_in(const Config* config, const char*) {
  make_parent(config->opt_in_file);
  // No O_TRUNC is given, so an existing marker is left as it is and opting in twice succeeds.
  int fd = open(config->opt_in_file, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    ctl_error(err_create, config->opt_in_file, strerror(errno));
    return 1;
  }
  // A failing sync_fd is reported as a failed creation, with its errno.
  int r = sync_fd(fd);
  close(fd);
  if (r < 0) {
    ctl_error(err_create, config->opt_in_file, strerror(-r));
    return 1;
  }
  fputs(msg_opted_in, stdout);
  return 0;
}

int ctl_opt_out(const Config* config, const char*) {
  // A missing file already means opted out, so ENOENT counts as success and opting out twice
  // succeeds.
  if (unlink(config->opt_in_file) != 0 && errno != ENOENT) {
    ctl_error(err_remove, config->opt_in_file, strerror(errno));
    return 1;
  }
  fputs(msg_opted_out, stdout);
  return 0;
}

int ctl_status(const Config* config, const char*) {
  bool opted_in = false;
  int r = opt_in_exists(config->opt_in_file, &opted_in);
  if (r < 0) {
    ctl_error(err_check, config->opt_in_file, strerror(-r));
    return 1;
  }
  NameList list;
  r = ctl_spool_names(config, &list);
  if (r < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-r));
    return 1;
  }
  printf(fmt_status, opted_in ? "yes" : "no", config->spool_dir, list.count);
  ctl_free_names(&list);
  return 0;
}

int ctl_list(const Config* config, const char*) {
  NameList list;
  int r = ctl_spool_names(config, &list);
  if (r < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-r));
    return 1;
  }
  char* head = static_cast<char*>(malloc(head_capacity));
  // The spool is opened only when there are records to read; an empty list prints nothing and
  // succeeds even when head could not be allocated.
  int dirfd = list.count ? ctl_open_spool(config->spool_dir) : -1;
  int status = 0;
  if (list.count && (!head || dirfd < 0)) {
    // A missing head gives ENOMEM; otherwise dirfd holds the negative errno of the failed open.
    ctl_error(err_spool, config->spool_dir, strerror(head ? -dirfd : ENOMEM));
    status = 1;
  }
  for (size_t i = 0; status == 0 && i < list.count; ++i) {
    // A record that cannot be read is still listed, with its head emptied before the header values
    // are looked up.
    if (read_small_file(dirfd, list.names[i], head, head_capacity, true) < 0) head[0] = '\0';
    char time[64], classification[256], severity[16];
    ctl_header_value(head, header_keys[field_creation_time], time, sizeof time);
    ctl_header_value(head, header_keys[field_classification], classification,
                     sizeof classification);
    ctl_header_value(head, header_keys[field_severity], severity, sizeof severity);
    printf(fmt_list_line, list.names[i], time, classification, severity);
  }
  if (dirfd >= 0) close(dirfd);
  free(head);
  ctl_free_names(&list);
  return status;
}

int ctl_show(const Config* config, const char* name) {
  // Only a plain record name is accepted, and it is opened relative to the
  // spool directory without following links: what the caller passes cannot
  // lead outside the spool.
  if (!spool_is_record_name(name)) {
    ctl_error(err_bad_name);
    return 1;
  }
  // A spool directory that does not exist yet just means that no such record is there.
  int dirfd = ctl_open_spool(config->spool_dir);
  if (dirfd == -ENOENT) {
    ctl_error(err_no_record, name, config->spool_dir);
    return 1;
  }
  if (dirfd < 0) {
    ctl_error(err_spool, config->spool_dir, strerror(-dirfd));
    return 1;
  }
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO from waiting
  // for a writer.
  int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // errno is saved here, before close can change it.
  int e = errno;
  close(dirfd);
  struct stat st;
  // Anything but a regular file is reported as no record of that name.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    e = ENOENT;
  }
  if (fd < 0) {
    if (e == ENOENT || e == ELOOP)
      ctl_error(err_no_record, name, config->spool_dir);
    else
      ctl_error(err_read_record, name, strerror(e));
    return 1;
  }
  // stdio's buffer is flushed before the raw writes to fd 1, so that any earlier buffered output
  // still comes out first.
  fflush(stdout);
  const char* failed = nullptr;
  int r = copy_to_stdout(fd, &failed);
  close(fd);
  if (r < 0) {
    if (failed == err_read_record)
      ctl_error(err_read_record, name, strerror(-r));
    else
      ctl_error(err_write, strerror(-r));
    return 1;
  }
  return 0;
}

}  // namespace vexa
