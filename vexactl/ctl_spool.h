// How vexactl looks at the spool directory: which entries belong to the
// caller, and which temporary files were left behind by killed senders.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>

#include "spool.h"

namespace vexa {

// Temporary files this old were left by a sender that died.
constexpr time_t stale_seconds = 60;

// Opens the spool directory for reading; 0 with -1 in *dirfd when it does
// not exist. Otherwise reports the failure (warnx) and returns 1.
int ctl_open_spool(const char* path, int* dirfd);

// Whether the entry is one the caller may see: root sees every one, anyone
// else only their own.
bool ctl_is_callers(const struct stat& st);

// One spool entry opened as a record: fd read-only, st from fstat of the
// opened file.
struct RecordFile {
  int fd;
  struct stat st;
};

// The result for an entry that belongs to another user, which a user's
// commands pass over without a word.
constexpr int ctl_not_callers = -EPERM;

// The one way vexactl opens a spool entry as a record. A record is a regular
// file of the caller's (root: anyone's) with exactly one link, at most
// record_max_size bytes long. The entry is looked at before it is opened, so
// that a FIFO or device is never opened, and the opened file must be the
// one looked at. 0 with the record in *out (the caller closes out->fd), or a
// negated errno value with nothing open and the reason in words in *why:
// ctl_not_callers, -ELOOP, -EISDIR or -EINVAL for what is not a regular file,
// -EMLINK for more than one link, -EFBIG for a file too large, -ENOENT for an
// entry that is gone, or the system's failure (-EWOULDBLOCK for a file under
// another process's lease).
int ctl_open_record(int dirfd, const char* name, RecordFile* out, const char** why);

// ctl_open_record for the commands that go through every record (list,
// status, prune): 0 with the record open; -1 with nothing open when it is
// not one of the caller's records. Entries that are gone or belong to
// another user are passed over silently; anything else is named on
// standard error with the reason ("skipping NAME: REASON").
int ctl_open_listed(int dirfd, const char* name, RecordFile* out);

// The stale temporary files of the caller in the spool (root: of everyone).
int ctl_stale_temps(int dirfd, NameList* list);

}  // namespace vexa
