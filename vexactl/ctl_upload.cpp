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

// Each option, and the setting that gives its value when the command line
// does not.
struct Option {
  const char* name;
  size_t key;
  const char* CollectorSettings::*setting;
};

constexpr Option value_options[] = {
    {"--ca-file", config_key("upload_ca_file"), &CollectorSettings::ca_file},
    {"--cert", config_key("upload_cert"), &CollectorSettings::cert},
    {"--key", config_key("upload_key"), &CollectorSettings::key},
};

// What the command line left out, from the settings.
void fill_from_settings(const Config& config, UploadOptions* o) {
  if (!o->url) o->url = config_value(config, config_key("upload_url"));
  for (const Option& option : value_options) {
    const char*& value = o->collector.*option.setting;
    if (!value) value = config_value(config, option.key);
  }
}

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

struct Totals {
  size_t records;
  unsigned long long bytes;
  size_t all_records;  // for the progress line, when there is one
  unsigned long long all_bytes;
};

// One batch on its way: its entries are made as the collector takes them
// in, one record at a time, and the records they came from are noted for
// removal. The entry that would take a batch past batch_bytes waits, made,
// for the next one.
struct Sending {
  RecordSource* source;
  SourceRecord record;  // the staged entry's
  char* entry;          // journal_entry_capacity(record_max_size) bytes
  size_t entry_length, entry_sent;
  bool staged;   // entry holds a record's entry not yet sent whole
  bool counted;  // the staged entry belongs to this batch
  int source_error;
  RecordSeen* records;  // batch_records of them
  size_t batch_limit;   // records in a batch: fewer when the claims need it
  size_t count;
  size_t bytes;  // of this batch's entries
};

// Stages the next record's entry; false when there is none (at the end of
// the spool, or after a failure to read it, in source_error).
bool stage(Sending* s) {
  if (s->staged) return true;
  int r = source_next(s->source, &s->record);
  if (r < 0) s->source_error = r;
  if (r != 0) return false;
  s->entry_length = put_export_entry(s->record.entry, s->entry);
  s->entry_sent = 0;
  s->staged = true;
  s->counted = false;
  return true;
}

size_t next_piece(char* out, size_t cap, void* context) {
  Sending* s = static_cast<Sending*>(context);
  size_t written = 0;
  while (written < cap) {
    if (s->staged && s->entry_sent == s->entry_length) s->staged = false;
    if (!s->staged && (s->count == s->batch_limit || !stage(s))) break;
    if (!s->counted) {
      if (s->count > 0 && s->bytes + s->entry_length > batch_bytes) break;
      s->records[s->count++] = s->record.seen;
      s->bytes += s->entry_length;
      s->counted = true;
    }
    size_t n = s->entry_length - s->entry_sent;
    if (n > cap - written) n = cap - written;
    memcpy(out + written, s->entry + s->entry_sent, n);
    s->entry_sent += n;
    written += n;
  }
  return written;
}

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

// Removes the records of a batch that the collector took.
void remove_sent(int dirfd, const Sending& s, Totals* t) {
  for (size_t i = 0; i < s.count; ++i) {
    RecordSeen& r = s.records[i];
    // Only the file that was sent: one its owner replaced or wrote to
    // since is left for the next upload.
    if (!source_unchanged(dirfd, r)) {
      warnx("keeping %s: it changed while it was being sent", r.name);
    } else if (unlinkat(dirfd, r.name, 0) != 0 && errno != ENOENT) {
      warnx("cannot remove %s after sending it: %s", r.name, strerror(errno));
    }
    source_release(&r);
    t->bytes += static_cast<unsigned long long>(r.length);
  }
  int synced = sync_fd(dirfd);
  if (synced < 0) warnx("cannot flush the spool directory: %s", strerror(-synced));
  t->records += s.count;
}

int upload_all(Collector* c, const char* url, int dirfd, Totals* t) {
  bool progress = isatty(STDERR_FILENO);
  if (progress) count_all(dirfd, t);
  Sending s = {};
  s.source = static_cast<RecordSource*>(malloc(sizeof(RecordSource)));
  s.entry = static_cast<char*>(malloc(journal_entry_capacity(record_max_size)));
  s.records = static_cast<RecordSeen*>(malloc(batch_records * sizeof(RecordSeen)));
  int status = 0;
  if (!s.source || !s.entry || !s.records) {
    warnx("cannot upload: %s", strerror(ENOMEM));
    status = 1;
  } else {
    bool claims = upload_claims_records(dirfd);
    source_start(s.source, dirfd, claims ? record_open::claim : record_open::read);
    s.batch_limit = claims ? claims_possible(batch_records) : batch_records;
  }
  while (status == 0 && stage(&s)) {
    s.count = 0;
    s.bytes = 0;
    char cause[cause_capacity];
    if (collector_post(c, next_piece, &s, cause) != 0) {
      if (progress) fputc('\n', stderr);
      warnx("upload to %s failed: %s", url, cause);
      for (size_t i = 0; i < s.count; ++i) source_release(&s.records[i]);
      status = 1;
      break;
    }
    remove_sent(dirfd, s, t);
    if (progress) show_progress(*t, false);
  }
  if (status == 0 && s.source_error < 0) {
    warnx("cannot read the spool directory: %s", strerror(-s.source_error));
    status = 1;
  }
  if (progress && status == 0) show_progress(*t, true);
  // The entry staged for a batch that was not made.
  if (s.staged && !s.counted) source_release(&s.record.seen);
  if (s.source && s.source->claimed_elsewhere > 0)
    warnx("%zu records are being uploaded by another vexactl upload", s.source->claimed_elsewhere);
  free(s.source);
  free(s.entry);
  free(s.records);
  return status;
}

}  // namespace

int ctl_upload(const Ctl& ctl, int argc, char** argv) {
  UploadOptions o = {};
  if (!parse_words(argc, argv, &o)) return 1;
  fill_from_settings(ctl.config, &o);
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
