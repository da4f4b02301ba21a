// Where libdlt puts the two FIFOs of a client, by libdlt's own rule: with
// DLT_PIPE_DIR set, even to an empty text, the daemon's FIFO is
// $DLT_PIPE_DIR/dlt and the client's $DLT_PIPE_DIR/dltpipes/dlt<pid>;
// without it, the same below /tmp. (An empty DLT_PIPE_DIR thus means /dlt
// and /dltpipes.)
#pragma once

#include <stddef.h>

namespace libdlt_fifos {

// The paths are written into `out`; false when they do not fit.
bool client_fifo(char* out, size_t size);
bool daemon_fifo(char* out, size_t size);

}  // namespace libdlt_fifos
