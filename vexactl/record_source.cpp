#include "record_source.h"

#include <err.h>
#include <fcntl.h>
#include <unistd.h>

#include "ctl_spool.h"
#include "sysio.h"

namespace vexa {

void source_start(RecordSource* source, int dirfd) {
  walk_start(&source->walk, dirfd);
}

int source_next(RecordSource* source, SourceRecord* out) {
  for (;;) {
    int r = walk_next(&source->walk, out->seen.name);
    if (r != 0) return r;
    RecordFile file;
    if (ctl_open_listed(source->walk.dirfd, out->seen.name, &file) != 0) continue;
    // The size seen at the open is what is read: a file that its owner
    // changes meanwhile shows a new ctime, and is kept when the batch is
    // removed (source_unchanged).
    out->seen.st = file.st;
    size_t size = static_cast<size_t>(file.st.st_size);
    ssize_t n = read_full(file.fd, source->text, size);
    close(file.fd);
    if (n < 0) {
      warnx("skipping %s: %s", out->seen.name, file_error_text(static_cast<int>(n)));
      continue;
    }
    out->seen.length = static_cast<size_t>(n);
    if (journal_entry_of(source->text, out->seen.length, out->seen.name, out->seen.st.st_uid,
                         &out->entry) != 0) {
      warnx(
          "skipping %s: not a record (a header line is missing or its creation time is not a "
          "UTC time)",
          out->seen.name);
      continue;
    }
    return 0;
  }
}

bool source_unchanged(int dirfd, const RecordSeen& record) {
  struct stat now;
  if (fstatat(dirfd, record.name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const struct stat& was = record.st;
  return now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
         now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec &&
         now.st_size == was.st_size;
}

}  // namespace vexa
