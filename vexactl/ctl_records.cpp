// list and show: records read back from the spool. Every byte of a record
// file comes from some local user, so entries are opened without following
// links or blocking on FIFOs, and what reaches a terminal is escaped.
#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctl_commands.h"
#include "ctl_spool.h"
#include "header_keys.h"
#include "record_limits.h"
#include "record_text.h"
#include "sysio.h"

namespace vexa {
namespace {

// Enough for every header line of a record written by the library; a longer
// head only shortens what list shows.
constexpr size_t head_capacity = 64 * 1024;
constexpr size_t chunk_size = 16 * 1024;

constexpr int list_columns[] = {field_creation_time, field_classification, field_severity};

int write_out(const char* data, size_t length) {
  return fwrite(data, 1, length, stdout) == length ? 0 : -EIO;
}

// One header value as list prints it: escaped, or unknown_value.
void print_value(const RecordHead& head, int field, char* scratch) {
  if (!head.value[field]) {
    fputs(unknown_value, stdout);
    return;
  }
  size_t n =
      escape_bytes(head.value[field], head.value_length[field], escape_mode::one_line, scratch);
  write_out(scratch, n);
}

// Prints the list line of one entry, when it is a record of the caller's.
void list_entry(int dirfd, const char* name, char* head_text, char* scratch) {
  RecordFile record;
  if (ctl_open_listed(dirfd, name, &record) != 0) return;
  ssize_t length = read_full(record.fd, head_text, head_capacity);
  close(record.fd);
  if (length < 0) {
    warnx("skipping %s: %s", name, strerror(static_cast<int>(-length)));
    return;
  }
  RecordHead head;
  parse_record_head(head_text, static_cast<size_t>(length), &head);
  fputs(name, stdout);  // record names are plain printable ASCII
  for (int field : list_columns) {
    putchar('\t');
    print_value(head, field, scratch);
  }
  putchar('\n');
}

// Copies the record to standard output, escaped unless raw; on a terminal
// the output ends with a line end. No more than a record's largest size is
// copied, however the file grows meanwhile. *read_failed tells which side
// failed.
int copy_record(int fd, bool raw, bool* read_failed) {
  static char chunk[chunk_size];
  static char escaped[escaped_capacity(chunk_size)];
  char last = '\n';
  for (size_t left = record_max_size; left > 0;) {
    ssize_t n = read_full(fd, chunk, left < sizeof chunk ? left : sizeof chunk);
    *read_failed = n < 0;
    if (n < 0) return static_cast<int>(n);
    if (n == 0) break;
    size_t length = static_cast<size_t>(n);
    left -= length;
    last = chunk[length - 1];
    int r = raw ? write_out(chunk, length)
                : write_out(escaped, escape_bytes(chunk, length, escape_mode::keep_lines, escaped));
    if (r < 0) return r;
  }
  if (!raw && last != '\n') putchar('\n');
  return 0;
}

}  // namespace

int ctl_list(const Ctl& ctl, int, char**) {
  int dirfd;
  if (ctl_open_spool(config_spool_dir(ctl.config), &dirfd) != 0) return 1;
  if (dirfd < 0) return 0;
  NameList list;
  int r = spool_list(dirfd, spool_entry::record, &list);
  char* head_text = static_cast<char*>(malloc(head_capacity));
  char* scratch = static_cast<char*>(malloc(escaped_capacity(head_capacity)));
  if (r == 0 && (!head_text || !scratch)) r = -ENOMEM;
  for (size_t i = 0; r == 0 && i < list.count; ++i)
    list_entry(dirfd, list.names[i], head_text, scratch);
  free(head_text);
  free(scratch);
  free_names(&list);
  close(dirfd);
  if (r < 0) {
    warnx("cannot read spool directory %s: %s", config_spool_dir(ctl.config), strerror(-r));
    return 1;
  }
  return 0;
}

int ctl_show(const Ctl& ctl, int argc, char** argv) {
  bool raw = argc == 2;
  const char* name = raw && strcmp(argv[0], "--raw") != 0 ? argv[0] : argv[argc - 1];
  // Only a name of the record pattern is accepted, and it is opened relative
  // to the spool directory: what the caller passes cannot lead outside it.
  if (!spool_is_record_name(name)) {
    warnx("not a record name; use a name printed by 'vexactl list'");
    return 1;
  }
  int dirfd;
  if (ctl_open_spool(config_spool_dir(ctl.config), &dirfd) != 0) return 1;
  RecordFile record = {-1, {}};
  const char* why = nullptr;
  int opened = dirfd < 0 ? -ENOENT : ctl_open_record(dirfd, name, &record, &why);
  if (dirfd >= 0) close(dirfd);
  if (opened == -ENOENT) {
    warnx("no record named %s in %s", name, config_spool_dir(ctl.config));
    return 1;
  }
  if (opened < 0) {
    warnx("cannot show %s: %s", name, why);
    return 1;
  }
  const int fd = record.fd;
  // Bytes go to a terminal as they are only when asked for; a pipe or file
  // gets the record as stored.
  raw = raw || !isatty(STDOUT_FILENO);
  bool read_failed = false;
  int r = copy_record(fd, raw, &read_failed);
  close(fd);
  if (r < 0) {
    if (read_failed)
      warnx("cannot read record %s: %s", name, strerror(-r));
    else
      warnx("cannot write to standard output: %s", strerror(-r));
    return 1;
  }
  return 0;
}

}  // namespace vexa
