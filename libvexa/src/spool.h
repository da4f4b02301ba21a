// The spool directory: one file per record, written so that a reader (or a
// crash) only ever sees complete records.
//
// The system's spool is a drop directory shared by every local user, laid
// out like /tmp: owned by root, mode 1777 (sticky, so nobody can remove or
// rename another user's entries). Each record file belongs to its sender and
// has mode 0600, so only the sender and root can read it. A spool that a
// user makes for themselves (their own configuration) is private: theirs,
// mode 0700.
//
// A record is written into an unnamed file (O_TMPFILE), flushed, and linked
// in under its final name; where that is not possible, it is written under a
// hidden temporary name ".vexa-RANDOM.tmp" and renamed without replacing
// anything. Final names are "TIME-RANDOM": TIME is the UTC send time with
// nanoseconds (20240501T123456.123456789Z), so names sort by time; RANDOM is
// 32 random lower-case hexadecimal characters. Names say nothing about the
// sender or the record. The directory is flushed after each record.
#pragma once

#include <stddef.h>
#include <sys/uio.h>

#include "path_walk.h"
#include "utc_time.h"

namespace vexa {

// Longest name of a spool entry, with its NUL.
constexpr size_t record_name_capacity = 64;

// Opens the spool directory, reached by the walk of path_walk.h. It must be
// a directory itself (not a link to one), owned by root or by the caller,
// and when group or others may write in it, it must be sticky. A
// descriptor, or a negated errno value: -ENOENT when it (or a directory
// above it) is missing, -EPERM for a directory on the way or a spool that
// breaks these rules, with the rule in words in *why.
int spool_open(const char* path, Refusal* why);

// Creates the missing spool directory with the layout above (root's shared,
// anyone else's private), whatever the umask; with parents, the missing
// directories above it as well (mode 0755). Then opens it as spool_open does.
int spool_create(const char* path, bool parents, Refusal* why);

// Gives root's spool the shared layout again (owner root:root, mode 1777);
// for directories that root owns, when the caller is root. 0 or a negated
// errno value.
int spool_share(int dirfd);

// Writes the vectors as one new record. 0 with the record's name in
// name_out (may be null), or a negated errno value with nothing left behind
// under a record name.
int spool_write(int dirfd, const struct iovec* iov, int count, char* name_out,
                size_t name_capacity);

// The time that begins a record name, "20240501T123456.123456789Z", by
// which record names sort; record_time_length bytes for the years 0 to
// 9999. Returns the end of what it wrote; adds no NUL.
constexpr size_t record_time_length = 26;
char* put_record_time(char* out, const UtcTime& t);

// True for names of complete records, exactly of the form above. Any name
// accepted here names an entry directly inside the spool directory.
bool spool_is_record_name(const char* name);

// True for names of the hidden temporary files of the fallback delivery.
bool spool_is_temp_name(const char* name);

// Names of entries in a directory.
struct NameList {
  char** names;
  size_t count;
};

enum class spool_entry { record, temp };

// Calls visit with each name in the directory that has the form of the
// kind asked for, in the directory's order, until visit returns a negative
// value. 0, visit's negative value, or a negated errno value.
int spool_scan(int dirfd, spool_entry kind, int (*visit)(void* context, const char* name),
               void* context);

// The sorted names in the directory that have the form of the kind asked
// for; what each one is, is not looked at. 0 or a negated errno value.
int spool_list(int dirfd, spool_entry kind, NameList* list);

void free_names(NameList* list);

}  // namespace vexa
