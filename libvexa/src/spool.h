// The spool directory: one file per record, written so that a reader (or a
// crash) only ever sees complete records.
//
// A record is written under a hidden temporary name (".vexa-PID-SEQ.tmp",
// mode 0600, O_EXCL), flushed, then renamed without replacing anything to
// "TIME-EVENTID-PID-SEQ", TIME being the UTC send time with nanoseconds
// (e.g. 20240501T123456.123456789Z), and the directory is flushed.
#pragma once

#include <stddef.h>
#include <sys/uio.h>

namespace vexa {

constexpr size_t record_name_capacity = 256;

// Opens the spool directory, creating it with mode 0700 when it is missing
// (its parent must exist). A directory descriptor, or a negated errno value.
int spool_open(const char* path);

// Writes the vectors as one new record. 0 with the record's name in
// name_out (may be null), or a negated errno value with nothing left behind
// under a record name.
int spool_write(int dirfd, const char* event_id, const struct iovec* iov, int count, char* name_out,
                size_t name_capacity);

// True for names that a record can have: not hidden, not a temporary file,
// printable ASCII without '/', shorter than record_name_capacity. Any name
// accepted here names an entry directly inside the spool directory.
bool spool_is_record_name(const char* name);

}  // namespace vexa
