// dlt-daemon answers a context registration with the context's log level.
// If that answer finds the client already gone, the daemon also drops
// whatever else it has read from the client: its messages and its
// unregistration. A client that may end quickly therefore stays until the
// answer has arrived.
//
// libdlt's receiving thread reads the answer only on its next tick, up to
// half a second later, and not at all when injection messages are disabled.
// The answer is in the program's own FIFO as soon as the daemon has written
// it, so the wait looks there itself, without taking anything out of it.
#pragma once

#include <dlt/dlt.h>
#include <stdint.h>

namespace daemon_answer {

// libdlt's log-level callback for the context, given with the context's
// registration (dlt_register_context_llccb) so that no answer can slip in
// before the callback is in place: notes that libdlt has read the answer.
void on_log_level(char context_id[DLT_ID_SIZE], uint8_t log_level, uint8_t trace_status);

// Waits until the answer is in the FIFO or libdlt has read it, at most
// `limit_ms`; returns at once when the FIFO cannot be watched or the
// daemon has closed it. True when the answer came.
bool wait(int limit_ms);

}  // namespace daemon_answer
