// The caller's records, oldest first, each read once and turned into a
// journal entry: what upload sends and export prints. Entries that are not
// records of the caller's are passed over (named on standard error when
// they are something else than another user's record), and so are files
// that do not parse as a record.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include "ctl_spool.h"
#include "journal_entry.h"
#include "record_limits.h"
#include "record_walk.h"

namespace vexa {

struct RecordSource {
  RecordWalk walk;
  record_open how;
  size_t claimed_elsewhere;  // records passed over for another upload's claim
  char text[record_max_size];
};

// Which file was read, and as it was then.
struct RecordSeen {
  char name[record_name_capacity];
  struct stat st;  // of the file as opened
  size_t length;   // of the record file
  int claim;       // the descriptor that holds the record's claim, or -1
};

struct SourceRecord {
  RecordSeen seen;
  JournalEntry entry;  // points into the source's text until the next record
};

// Why a file that does not parse is not a record, in words.
inline constexpr char not_a_record[] =
    "not a record (a header line is missing or its creation time is not a UTC time)";

// Reads an opened record file once (its size as seen at the open) into
// text (record_max_size bytes) and makes its entry; out->seen.name must be
// set. 0; -EINVAL when the file does not parse as a record; or the read's
// negated errno value.
int read_record(const RecordFile& file, char* text, SourceRecord* out);

// how: record_open::claim to claim each record handed out (see
// upload_lock.h); the claim is then the caller's, to end with
// source_release once the record is removed or given up.
void source_start(RecordSource* source, int dirfd, record_open how = record_open::read);

// 0 with the next record in *out, 1 at the end, or a negated errno value
// when the spool directory cannot be read.
int source_next(RecordSource* source, SourceRecord* out);

// Ends the record's claim, if it holds one. An upload removes the record
// first: another upload that takes the claim afterwards then finds it gone.
void source_release(RecordSeen* record);

// Whether the entry name still is the file that was read, unchanged since:
// what may be removed once the collector has it.
bool source_unchanged(int dirfd, const RecordSeen& record);

}  // namespace vexa
