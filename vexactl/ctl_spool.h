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

// The result for a record that another upload has claimed (see
// upload_lock.h), passed over without a word as well.
constexpr int ctl_claimed_elsewhere = -EBUSY;

// How a record is opened: only to read it, or to read it and claim it for
// an upload. A claim is a non-blocking open-file-description write lock on
// the record file, opened for reading and writing: only the record's owner
// and root may open it so, hence no other user can take or hold a claim.
// It lasts while the descriptor stays open.
enum class record_open { read, claim };

// The one way vexactl opens a spool entry as a record. A record is a regular
// file of the caller's (root: anyone's) with exactly one link, at most
// record_max_size bytes long. The entry is looked at before it is opened, so
// that a FIFO or device is never opened, and the opened file must be the
// one looked at. 0 with the record in *out (the caller closes out->fd), or a
// negated errno value with nothing open and the reason in words in *why:
// ctl_not_callers, -ELOOP, -EISDIR or -EINVAL for what is not a regular file,
// -EMLINK for more than one link, -EFBIG for a file too large, -ENOENT for an
// entry that is gone (a claimed record included, once its claim shows it
// unlinked meanwhile), ctl_claimed_elsewhere, or the system's failure
// (-EWOULDBLOCK for a file under another process's lease).
int ctl_open_record(int dirfd, const char* name, RecordFile* out, const char** why,
                    record_open how = record_open::read);

// The look that ctl_open_record begins with, for a command that needs the
// entry's status and not its bytes: whether the entry is a record of the
// caller's, decided from fstatat without following a link and without
// opening anything. 0 with the status in *st, or ctl_open_record's results
// and reasons.
int ctl_look_record(int dirfd, const char* name, struct stat* st, const char** why);

// ctl_open_record for the commands that go through every record (list,
// status, upload): 0 with the record open; its negated errno value
// with nothing open when it is not one of the caller's records. Entries
// that are gone, belong to another user or are claimed by another upload
// are passed over silently; anything else is named on standard error with
// the reason ("skipping NAME: REASON").
int ctl_open_listed(int dirfd, const char* name, RecordFile* out,
                    record_open how = record_open::read);

// ctl_look_record with ctl_open_listed's messages and results, for prune.
int ctl_look_listed(int dirfd, const char* name, struct stat* st);

// The stale temporary files of the caller in the spool (root: of everyone).
int ctl_stale_temps(int dirfd, NameList* list);

}  // namespace vexa
