// dlt-daemon answers a context registration with the context's log level.
// If that answer finds the client already gone, the daemon also drops
// whatever else it has read from the client: its messages and its
// unregistration. A client that may end quickly therefore stays until the
// answer has arrived.
#pragma once

#include <dlt/dlt.h>
#include <stdint.h>

namespace daemon_answer {

// libdlt's log-level callback for the context: notes that the answer came.
void on_log_level(char context_id[DLT_ID_SIZE], uint8_t log_level, uint8_t trace_status);

// Waits until the answer has come, at most `limit_ms`.
void wait(int limit_ms);

}  // namespace daemon_answer
