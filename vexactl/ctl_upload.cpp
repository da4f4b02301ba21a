// upload: the caller's records, oldest first, to a systemd-journal-remote
// collector, in batches; a batch's records are removed from the spool only
// once the collector has answered 2xx for it. Delivery is at least once: a
// crash between the answer and the removal sends that batch again.
#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <curl/curl.h>

#include "collector.h"
#include "ctl_commands.h"
#include "ctl_spool.h"
#include "record_source.h"
#include "sysio.h"
#include "upload_lock.h"

namespace vexa {
namespace {

// A batch ends at whichever bound it reaches first. A thousand records of
// the usual size are about a megabyte: a post that the collector takes in
// tens of milliseconds, and little to send again after a crash.
constexpr size_t batch_records = 1000;
constexpr size_t batch_bytes = 1024 * 1024;

struct UploadOptions {
  const char* url;
  CollectorSettings collector;
  bool check_only;  // --configured: only whether a URL is set
};

struct Option {
  const char* name;
  const char* CollectorSettings::*setting;
};

constexpr Option value_options[] = {
    {"--ca-file", &CollectorSettings::ca_file},
    {"--cert", &CollectorSettings::cert},
    {"--key", &CollectorSettings::key},
};

bool parse_words(int argc, char** argv, UploadOptions* o) {
  for (int i = 0; i < argc; ++i) {
    const char* word = argv[i];
    if (strcmp(word, "--configured") == 0) {
      o->check_only = true;
      continue;
    }
    const Option* option = nullptr;
    for (const Option& candidate : value_options)
      if (strcmp(word, candidate.name) == 0) option = &candidate;
    if (option) {
      if (i + 1 == argc) {
        warnx("%s needs a file name; try 'vexactl --help'", word);
        return false;
      }
      o->collector.*option->setting = argv[++i];
    } else if (word[0] == '-' || o->url) {
      warnx("upload takes one URL and the options --ca-file, --cert, --key; try 'vexactl --help'");
      return false;
    } else {
      o->url = word;
    }
  }
  return true;
}

// What is on its way: the batch's entries, back to back, and the records
// they came from.
struct Batch {
  char* data;
  size_t bytes;
  size_t count;
  RecordSeen* records;  // batch_records of them
};

struct Totals {
  size_t records;
  unsigned long long bytes;
  size_t all_records;  // for the progress line, when there is one
  unsigned long long all_bytes;
};

void show_progress(const Totals& t, bool done) {
  fprintf(stderr, "\ruploaded %zu of %zu records, %llu of %llu bytes%s", t.records, t.all_records,
          t.bytes, t.all_bytes, done ? "\n" : "");
}

// The caller's records and their size, for the progress line.
void count_all(int dirfd, Totals* t) {
  RecordWalk* walk = static_cast<RecordWalk*>(malloc(sizeof(RecordWalk)));
  if (!walk) return;
  walk_start(walk, dirfd);
  char name[record_name_capacity];
  while (walk_next(walk, name) == 0) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !ctl_is_callers(st)) continue;
    ++t->all_records;
    t->all_bytes += static_cast<unsigned long long>(st.st_size);
  }
  free(walk);
}

// Sends the batch and, once the collector has it, removes its records. -1
// when the collector did not take it (reported).
int send_batch(Collector* c, const char* url, int dirfd, Batch* b, Totals* t, bool progress) {
  if (b->count == 0) return 0;
  char cause[cause_capacity];
  if (collector_post(c, b->data, b->bytes, cause) != 0) {
    if (progress) fputc('\n', stderr);
    warnx("upload to %s failed: %s", url, cause);
    return -1;
  }
  for (size_t i = 0; i < b->count; ++i) {
    const RecordSeen& r = b->records[i];
    // Only the file that was sent: one its owner replaced or wrote to
    // since is left for the next upload.
    if (!source_unchanged(dirfd, r)) {
      warnx("keeping %s: it changed while it was being sent", r.name);
    } else if (unlinkat(dirfd, r.name, 0) != 0 && errno != ENOENT) {
      warnx("cannot remove %s after sending it: %s", r.name, strerror(errno));
    }
    t->bytes += static_cast<unsigned long long>(r.length);
  }
  int synced = sync_fd(dirfd);
  if (synced < 0) warnx("cannot flush the spool directory: %s", strerror(-synced));
  t->records += b->count;
  b->count = 0;
  b->bytes = 0;
  if (progress) show_progress(*t, false);
  return 0;
}

int upload_all(Collector* c, const char* url, int dirfd, Totals* t) {
  bool progress = isatty(STDERR_FILENO);
  if (progress) count_all(dirfd, t);
  RecordSource* source = static_cast<RecordSource*>(malloc(sizeof(RecordSource)));
  Batch b = {};
  b.data = static_cast<char*>(malloc(batch_bytes + journal_entry_capacity(record_max_size)));
  b.records = static_cast<RecordSeen*>(malloc(batch_records * sizeof(RecordSeen)));
  if (!source || !b.data || !b.records) {
    free(source);
    free(b.data);
    free(b.records);
    warnx("cannot upload: %s", strerror(ENOMEM));
    return 1;
  }
  source_start(source, dirfd);
  int status = 0;
  for (;;) {
    SourceRecord next;
    int r = source_next(source, &next);
    if (r < 0) {
      warnx("cannot read the spool directory: %s", strerror(-r));
      status = 1;
      break;
    }
    if (r == 1) break;
    size_t at = b.bytes;
    size_t n = put_export_entry(next.entry, b.data + at);
    if (b.count > 0 && at + n > batch_bytes) {
      // Send what came before, then start the next batch with this entry.
      if (send_batch(c, url, dirfd, &b, t, progress) != 0) {
        status = 1;
        break;
      }
      memmove(b.data, b.data + at, n);
    }
    b.records[b.count] = next.seen;
    b.bytes += n;
    if (++b.count == batch_records && send_batch(c, url, dirfd, &b, t, progress) != 0) {
      status = 1;
      break;
    }
  }
  if (status == 0 && send_batch(c, url, dirfd, &b, t, progress) != 0) status = 1;
  if (progress && status == 0) show_progress(*t, true);
  free(source);
  free(b.data);
  free(b.records);
  return status;
}

}  // namespace

int ctl_upload(const Ctl& ctl, int argc, char** argv) {
  UploadOptions o = {};
  if (!parse_words(argc, argv, &o)) return 1;
  if (!o.url) {
    if (!o.check_only)
      warnx(
          "no collector to upload to: give its URL (vexactl upload http://HOST:19532) or set "
          "upload_url in %s",
          ctl.config_file ? ctl.config_file : default_config_file);
    return 1;
  }
  if (o.check_only) return 0;
  char url[url_capacity];
  const char* why;
  if (collector_url(o.url, url, &why) != 0) {
    warnx("cannot upload to %s: %s", o.url, why);
    return 1;
  }
  o.collector.url = url;

  int dirfd;
  if (ctl_open_spool(config_spool_dir(ctl.config), &dirfd) != 0) return 1;
  Totals totals = {};
  int status = 0;
  if (dirfd >= 0) {
    int lock = upload_lock(dirfd);
    if (lock < -1) {
      warnx("cannot lock the spool directory %s for the upload: %s", config_spool_dir(ctl.config),
            strerror(-lock));
      close(dirfd);
      return 1;
    }
    char cause[cause_capacity] = "cannot set up libcurl";
    Collector* c = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK
                       ? collector_open(o.collector, cause)
                       : nullptr;
    if (!c) {
      warnx("cannot upload to %s: %s", url, cause);
      status = 1;
    } else {
      status = upload_all(c, url, dirfd, &totals);
    }
    collector_close(c);
    curl_global_cleanup();
    if (lock >= 0) close(lock);
    close(dirfd);
  }
  if (status == 0)
    printf("uploaded %zu records (%llu bytes) to %s\n", totals.records, totals.bytes, url);
  return status;
}

}  // namespace vexa
