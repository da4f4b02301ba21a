// status and clean: the state of the opt-in and of the spool, as the caller
// sees it, and the removal of what killed senders left behind.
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
#include "opt_in.h"
#include "path_walk.h"
#include "record_source.h"
#include "sysio.h"

namespace vexa {
namespace {

// The caller's records in the spool (root: every record), counted as list
// lists them, and those among them that upload and export pass over since
// they do not parse.
int count_records(int dirfd, size_t* count, size_t* unparsable) {
  NameList list;
  int r = spool_list(dirfd, spool_entry::record, &list);
  if (r < 0) return r;
  char* text = static_cast<char*>(malloc(record_max_size));
  SourceRecord* read = static_cast<SourceRecord*>(malloc(sizeof(SourceRecord)));
  *count = *unparsable = 0;
  for (size_t i = 0; text && read && i < list.count; ++i) {
    RecordFile record;
    if (ctl_open_listed(dirfd, list.names[i], &record) != 0) continue;
    strcpy(read->seen.name, list.names[i]);  // a record name fits
    if (read_record(record, text, read) == -EINVAL) ++*unparsable;
    close(record.fd);
    ++*count;
  }
  if (!text || !read) r = -ENOMEM;
  free(text);
  free(read);
  free_names(&list);
  return r;
}

// Whether a send by the caller would find a spool to write to; why not in
// *why (which may point into *refusal) when it would not.
bool can_post(const char* spool, bool opted_in, const char** why, int* spool_fd, Refusal* refusal) {
  *spool_fd = -1;
  if (!opted_in) {
    *why = "not opted in";
    return false;
  }
  int fd = spool_open(spool, refusal);
  if (fd == -ENOENT) {
    // The first send creates it, where the caller may.
    PathEnd end;
    int r = walk_to_parent(spool, missing::fail, &end, refusal);
    if (r == 0) {
      r = faccessat(end.dirfd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : -errno;
      close(end.dirfd);
    }
    *why = r == 0 ? nullptr : r == -EPERM && refusal->text[0] ? refusal->text : strerror(-r);
    return r == 0;
  }
  if (fd < 0) {
    *why = fd == -EPERM && refusal->text[0] ? refusal->text : strerror(-fd);
    return false;
  }
  *spool_fd = fd;
  if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    *why = strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int ctl_status(const Ctl& ctl, int, char**) {
  const Config& config = ctl.config;
  const char* opt_in_file = config_opt_in_file(config);
  Refusal not_in;
  int opt = opt_in_state(opt_in_file, &not_in);
  if (opt < 0 && opt != -ECONNREFUSED) {
    warnx("cannot check %s: %s", opt_in_file, strerror(-opt));
    return 1;
  }
  const char* why = nullptr;
  int dirfd;
  Refusal post_refusal;
  bool postable = can_post(config_spool_dir(config), opt == 0, &why, &dirfd, &post_refusal);
  Refusal refused;
  if (dirfd < 0) dirfd = spool_open(config_spool_dir(config), &refused);

  size_t records = 0, unparsable = 0;
  NameList stale = {nullptr, 0};
  // A missing spool holds no records; one that cannot be read, unknown.
  int r = dirfd >= 0 ? count_records(dirfd, &records, &unparsable) : dirfd == -ENOENT ? 0 : dirfd;
  if (r == 0 && dirfd >= 0) r = ctl_stale_temps(dirfd, &stale);
  if (dirfd >= 0) close(dirfd);

  // Not opted in is the plain state when there is no file; anything else
  // at the path, or on the way to it, is named.
  if (opt == 0)
    puts("opted in: yes");
  else if (strcmp(not_in.text, opt_in_missing) == 0)
    puts("opted in: no");
  else
    printf("opted in: no (opt-in file %s: %s)\n", opt_in_file, not_in.text);
  printf("spool directory: %s\n", config_spool_dir(config));
  if (r == 0)
    printf("records: %zu\nunparsable records: %zu\n", records, unparsable);
  else
    printf("records: unknown (%s)\n", r == -EPERM && refused.text[0] ? refused.text : strerror(-r));
  if (ctl.config_file)
    printf("configuration file: %s\n", ctl.config_file);
  else
    printf("configuration file: none (%s does not exist; built-in settings)\n",
           default_config_file);
  if (postable)
    puts("can post: yes");
  else
    printf("can post: no (%s)\n", why);
  printf("stale temporary files: %zu\n", stale.count);
  for (size_t i = 0; i < stale.count; ++i) printf("  %s\n", stale.names[i]);
  free_names(&stale);
  return 0;
}

int ctl_clean(const Ctl& ctl, int, char**) {
  int dirfd;
  if (ctl_open_spool(config_spool_dir(ctl.config), &dirfd) != 0) return 1;
  if (dirfd < 0) return 0;
  NameList stale;
  int r = ctl_stale_temps(dirfd, &stale);
  int status = 0;
  if (r < 0) {
    warnx("cannot read spool directory %s: %s", config_spool_dir(ctl.config), strerror(-r));
    status = 1;
  }
  for (size_t i = 0; r == 0 && i < stale.count; ++i) {
    // The name alone is removed: whatever it is now, nothing is followed.
    if (unlinkat(dirfd, stale.names[i], 0) == 0) {
      printf("removed %s\n", stale.names[i]);
    } else if (errno != ENOENT) {
      warnx("cannot remove %s: %s", stale.names[i], strerror(errno));
      status = 1;
    }
  }
  if (r == 0) {
    int synced = sync_fd(dirfd);
    if (synced < 0 && stale.count)
      warnx("cannot flush %s: %s", config_spool_dir(ctl.config), strerror(-synced));
  }
  free_names(&stale);
  close(dirfd);
  return status;
}

}  // namespace vexa
