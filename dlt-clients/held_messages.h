// libdlt keeps the messages it cannot hand to the daemon yet in a buffer of
// its own and sends them on once a daemon reads again. With no daemon
// reading, nothing leaves that buffer, and a file transfer waits for room in
// it without limit. These helpers tell a buffer that a daemon is emptying
// from one that nobody empties any more.
//
// The daemon's progress is what counts, not the buffer's: a buffer that
// grows because the program keeps adding to it while no daemon reads is
// stuck all the same. One watch runs from the first look to the end of the
// last wait, so time without progress adds up across them.
#pragma once

namespace held {

enum State { empty, moving, stuck };

// Waits, sending on as it goes, until libdlt's buffer is empty or nothing
// has left it for `stuck_after_ms`.
State wait_until_sent(int stuck_after_ms);

// After libdlt refused a message for want of room: waits, sending on as it
// goes, until something has left the buffer (moving) or nothing has for
// `stuck_after_ms` (stuck).
State wait_for_room(int stuck_after_ms);

// While a library call blocks, watches libdlt's buffer from a second thread:
// once nothing has left it for `stuck_after_ms`, writes `line` and the cause
// to standard error and ends the run through run_end::abandon(1). Returns
// false if the thread could not be started; the call then runs unwatched.
bool start_stall_guard(int stuck_after_ms, const char* line);
void stop_stall_guard();

}  // namespace held
