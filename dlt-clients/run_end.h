// How a DLT client's run ends. Success is what the daemon confirms: once
// libdlt's buffer is empty, everything sent sits in the daemon's FIFO, and
// the daemon's answer to one more context registration, written after it,
// shows that the daemon has read all of it. That context (ACK, or ACK2
// when the program's own context is ACK) therefore shows in the log.
//
// Without that answer nothing is known of the data, and nothing may wait
// on it at exit: libdlt's exit handler would wait for its buffer again,
// and its flushing unregistration would retry for as long as no daemon
// reads.
#pragma once

#include <dlt/dlt.h>
#include <stddef.h>

namespace run_end {

// How long the daemon may take nothing from the client, or leave a
// registration unanswered, before the run counts as failed: a daemon that
// is only paused or slow gets this much.
constexpr int patience_ms = 10000;

enum Delivery { delivered, not_taken, not_answered };

// After the last message: waits until libdlt's buffer is empty, then for
// the daemon's answer to the acknowledging context's registration.
Delivery confirm(const DltContext& own);

// The line (without line feed) that names why `failure` happened, read
// from the daemon's FIFO as it is now: the system's error when it cannot
// be opened. Safe on a thread that must not take locks.
void describe(Delivery failure, char* out, size_t size);

// Unregisters the contexts and the application. When the daemon answered,
// returns `status` for main to return; otherwise ends the process with it
// through abandon().
int finish(DltContext* own, bool answered, int status);

// Ends the process with `status` at once, without exit handlers: flushes
// standard output unless another thread holds it, and removes the FIFO that
// libdlt's exit handler would have removed.
[[noreturn]] void abandon(int status);

// Notes the FIFOs' paths, for abandon() and describe() to use without
// allocating: called by each of them, and by the stall guard before it may
// need them.
void prepare();

}  // namespace run_end
