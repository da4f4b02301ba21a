// The system's opt-in state: opted in while the opt-in file is a regular
// file with one link that belongs to root or to the caller (the effective
// user), in a directory reached by the walk of path_walk.h. Anything else
// at that path (a link, a FIFO, a directory, a file that another user put
// there, a second name of someone's file) does not count, and is never
// opened.
#pragma once

#include <sys/stat.h>

#include "path_walk.h"

namespace vexa {

// The reason given when there is no opt-in file at all.
inline constexpr char opt_in_missing[] = "it does not exist";

// Whether a file with this status counts as the opt-in, for the caller: 0,
// or -ECONNREFUSED with the reason in *why ("it belongs to another user
// (uid N)").
int opt_in_counts(const struct stat& st, Refusal* why);

// 0 when opted in; -ECONNREFUSED when not, with the reason in *why
// (opt_in_missing, the file's broken rule, or the walk's refusal of a
// directory on the way); another negated errno value when the path cannot
// be looked at.
int opt_in_state(const char* path, Refusal* why);

}  // namespace vexa
