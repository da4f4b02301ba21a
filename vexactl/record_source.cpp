/*
 * Hands out the caller's records one by one. source_start begins a walk over the spool. Each
 * source_next takes the next name, opens it (claiming it when asked), reads it into the source's
 * single text buffer and parses it into an entry, passing over whatever fails. Every entry points
 * into that one buffer, so it holds only until the next source_next. A kept claim stays open until
 * source_release, and source_unchanged checks identity, ctime and size before removal.
 */
#include "record_source.h"

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "sysio.h"

namespace vexa {

void source_start(RecordSource* source, int dirfd, record_open how) {
  walk_start(&source->walk, dirfd);
  source->how = how;
  source->claimed_elsewhere = 0;
}

int read_record(const RecordFile& file, char* text, SourceRecord* out) {
  // The size seen at the open is what is read: a file that its owner
  // changes meanwhile shows a new ctime, and is kept when the batch is
  // removed (source_unchanged).
  out->seen.st = file.st;
  out->seen.claim = -1;
  // Reads st_size bytes as seen at the open. out->seen.length is what was actually read.
  ssize_t n = read_full(file.fd, text, static_cast<size_t>(file.st.st_size));
  if (n < 0) return static_cast<int>(n);
  out->seen.length = static_cast<size_t>(n);
  return journal_entry_of(text, out->seen.length, out->seen.name, file.st.st_uid, &out->entry);
}

int source_next(RecordSource* source, SourceRecord* out) {
  for (;;) {
    int r = walk_next(&source->walk, out->seen.name);
    if (r != 0) return r;
    RecordFile file;
    r = ctl_open_listed(source->walk.dirfd, out->seen.name, &file, source->how);
    // Claims held elsewhere are counted but not warned about. Any nonzero open result simply moves
    // on to the next name.
    if (r == ctl_claimed_elsewhere) ++source->claimed_elsewhere;
    if (r != 0) continue;
    r = read_record(file, source->text, out);
    // The descriptor is kept as the claim only when the record parsed. On any failure it is
    // closed, so no claim outlives a skipped file.
    if (r == 0 && source->how == record_open::claim)
      out->seen.claim = file.fd;
    else
      close(file.fd);
    // -EINVAL comes only from parsing. Any other negative value is a read error.
    if (r == -EINVAL)
      warnx("skipping %s: %s", out->seen.name, not_a_record);
    else if (r < 0)
      warnx("skipping %s: %s", out->seen.name, file_error_text(r));
    if (r == 0) return 0;
  }
}

void source_release(RecordSeen* record) {
  if (record->claim >= 0) close(record->claim);
  record->claim = -1;
}

bool source_unchanged(int dirfd, const RecordSeen& record) {
  struct stat now;
  if (fstatat(dirfd, record.name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const struct stat& was = record.st;
  // A rename onto the name changes dev or ino. A write or chmod changes ctime. Any of these keeps
  // the file from counting as unchanged.
  return now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
         now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec &&
         now.st_size == was.st_size;
}

}  // namespace vexa
