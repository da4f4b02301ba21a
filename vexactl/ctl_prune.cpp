// prune: retention as the administrator sets it. Removes the caller's oldest
// records (root: anyone's) until none is older than record_max_age and
// together they take no more than spool_max_size. The records removed were
// never delivered; nothing runs prune on its own.
//
// Entries are only looked at (fstatat, no link followed), never opened:
// their status says all that the choice needs, and a FIFO or device cannot
// make prune wait. A record is removed by its name in the spool directory
// (unlinkat), right after a last look at it. That look and the removal are
// two steps: in root's shared spool the owner of a record may put something
// else under its name in between, and root's prune then removes that
// entry. unlinkat never follows a link nor removes a directory, and
// removing a name removes no other name's file, so what goes is a name in
// the spool that its owner could have removed anyway.
#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "amount.h"
#include "ctl_commands.h"
#include "ctl_spool.h"
#include "prune_select.h"
#include "sysio.h"

namespace vexa {
namespace {

constexpr char said_pruned[] = "pruned %zu records (%llu bytes)\n";
constexpr char said_nothing[] = "nothing to prune\n";
constexpr char said_no_limit[] =
    "no limit to prune by: spool_max_size and record_max_age are unset in %s\n";
constexpr char builtin_settings[] = "the built-in settings";

struct Limits {
  bool by_size;
  unsigned long long max_size;
  bool by_age;
  // Records whose names' times sort before it are too old; "" when none is.
  char cutoff[record_time_length + 1];
};

// The limits that are set; false when neither is.
bool read_limits(const Config& config, Limits* out) {
  const char* size = config_value(config, config_key("spool_max_size"));
  const char* age = config_value(config, config_key("record_max_age"));
  unsigned long long max_age = 0;
  // The file's check has read both values already.
  out->by_size = size && parse_size(size, strlen(size), &out->max_size) == 0;
  out->by_age = age && parse_duration(age, strlen(age), &max_age) == 0;
  out->cutoff[0] = '\0';
  struct timespec now;
  if (out->by_age && clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      max_age <= static_cast<unsigned long long>(now.tv_sec)) {
    UtcTime then;
    utc_from_seconds(now.tv_sec - static_cast<long long>(max_age), now.tv_nsec, &then);
    *put_record_time(out->cutoff, then) = '\0';
  }
  return out->by_size || out->by_age;
}

struct Removal {
  int dirfd;
  const Limits* limits;
  const char* last;  // of the oldest records over the size; "" for none
  bool looked;       // the entries were looked at before, and what is skipped named
  size_t records;
  unsigned long long cost;
  bool failed;
};

bool due(const Removal& r, const char* name) {
  if (r.last[0] && strcmp(name, r.last) <= 0) return true;
  return r.limits->cutoff[0] && strncmp(name, r.limits->cutoff, record_time_length) < 0;
}

int remove_if_due(void* context, const char* name) {
  Removal* r = static_cast<Removal*>(context);
  if (!due(*r, name)) return 0;
  struct stat st;
  const char* why;
  int looked =
      r->looked ? ctl_look_record(r->dirfd, name, &st, &why) : ctl_look_listed(r->dirfd, name, &st);
  if (looked != 0) return 0;
  if (unlinkat(r->dirfd, name, 0) != 0) {
    if (errno != ENOENT) {
      warnx("cannot remove %s: %s", name, strerror(errno));
      r->failed = true;
    }
    return 0;
  }
  ++r->records;
  r->cost += record_cost(st);
  return 0;
}

}  // namespace

int ctl_prune(const Ctl& ctl, int, char**) {
  Limits limits;
  if (!read_limits(ctl.config, &limits)) {
    printf(said_no_limit, ctl.config_file ? ctl.config_file : builtin_settings);
    return 0;
  }
  const char* spool = config_spool_dir(ctl.config);
  int dirfd;
  if (ctl_open_spool(spool, &dirfd) != 0) return 1;
  Removal removal = {dirfd, &limits, "", false, 0, 0, false};
  char last[record_name_capacity] = "";
  int r = 0;
  if (dirfd >= 0 && limits.by_size) {
    SpoolTotal total;
    r = prune_select(dirfd, limits.max_size, &total, last);
    removal.last = last;
    removal.looked = true;
  }
  if (dirfd >= 0 && r == 0 && (last[0] || limits.cutoff[0]))
    r = spool_scan(dirfd, spool_entry::record, remove_if_due, &removal);
  int status = removal.failed ? 1 : 0;
  if (r < 0) {
    warnx("cannot read spool directory %s: %s", spool, strerror(-r));
    status = 1;
  }
  // One flush for all: the removals of a crash before it come back, which
  // the next prune removes again.
  if (removal.records > 0) {
    int synced = sync_fd(dirfd);
    if (synced < 0) {
      warnx("cannot flush the spool directory %s: %s", spool, strerror(-synced));
      status = 1;
    }
  }
  if (dirfd >= 0) close(dirfd);
  if (removal.records > 0 || status != 0)
    printf(said_pruned, removal.records, removal.cost);
  else
    fputs(said_nothing, stdout);
  return status;
}

}  // namespace vexa
