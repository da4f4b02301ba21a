// How vexactl looks at the spool directory: which entries belong to the
// caller, and which temporary files were left behind by killed senders.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include "spool.h"

namespace vexa {

// Temporary files this old were left by a sender that died.
constexpr time_t stale_seconds = 60;

// Opens the spool directory for reading; 0 with -1 in *dirfd when it does
// not exist. Otherwise reports the failure (warnx) and returns 1.
int ctl_open_spool(const char* path, int* dirfd);

// Whether the entry is a regular file that the caller may see: root sees
// every one, anyone else only their own.
bool ctl_is_callers(const struct stat& st);

// The stale temporary files of the caller in the spool (root: of everyone).
int ctl_stale_temps(int dirfd, NameList* list);

}  // namespace vexa
