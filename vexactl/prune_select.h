// Which records prune removes to bring the caller's records within a total
// size: the oldest, so in name order every record up to some name. The
// passes over the spool that find that name keep a fixed amount of memory
// however large the spool is. The first counts the records and, when there
// are too many to sort in that memory, finds the prefix that all their
// names share; each later pass narrows the range of names where the
// running total crosses the size, by a few more characters, and sorts the
// range once it is small enough.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include "spool.h"

namespace vexa {

// What a record counts for against the size: its length in whole 4 KiB
// blocks, and at least one block, as a file system keeps it; so that many
// small or empty files count as well.
constexpr unsigned long long cost_block = 4096;
unsigned long long record_cost(const struct stat& st);

struct SpoolTotal {
  size_t records;
  unsigned long long cost;
};

// The caller's records (root: every record) and their cost, in *total; the
// entries under record names that are not records are named on standard
// error as list names them. When the cost is over max_size, *last receives
// the newest name to remove so that the rest fit (remove every record whose
// name is not greater), else "". last holds record_name_capacity bytes. 0,
// or a negated errno value when the directory cannot be read.
int prune_select(int dirfd, unsigned long long max_size, SpoolTotal* total, char* last);

}  // namespace vexa
