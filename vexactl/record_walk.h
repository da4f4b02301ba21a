// Going through the records of a spool oldest first (record names sort by
// send time) in memory that does not grow with the spool: each pass over
// the directory keeps only the next few names after the last one taken.
// Records that senders add meanwhile are met in a later pass when their
// names sort later, as new names do.
#pragma once

#include <stddef.h>

#include "spool.h"

namespace vexa {

// Names taken per pass over the directory. Every pass reads the whole
// directory, so a spool of n records costs n / walk_window readings of it:
// 8192 names (512 KiB) make that three for 20 000 records.
constexpr size_t walk_window = 8192;

struct RecordWalk {
  int dirfd;                         // not owned
  char after[record_name_capacity];  // the last name handed out; "" before the first
  char names[walk_window][record_name_capacity];
  size_t count, next;  // names of the current pass, and the next one to hand out
  bool ended;          // the last pass found fewer than walk_window names
};

void walk_start(RecordWalk* walk, int dirfd);

// The next record name, into name; 0 with name set, 1 at the end, or a
// negated errno value when the directory cannot be read.
int walk_next(RecordWalk* walk, char* name);

}  // namespace vexa
