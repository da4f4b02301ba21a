// The system's opt-in state: opted in while the opt-in file exists as a
// regular file. Anything else at that path (a link, a FIFO, a directory)
// does not count, and is never opened.
#pragma once

namespace vexa {

// 0 when opted in; -ECONNREFUSED when not, with the reason in *detail (may
// be null); another negated errno value when the path cannot be looked at.
int opt_in_state(const char* path, const char** detail);

}  // namespace vexa
