// libdlt keeps the messages it cannot hand to the daemon yet in a buffer of
// its own and sends them on once a daemon reads again. With no daemon
// reading, nothing leaves that buffer, and a file transfer waits for room in
// it without limit. These helpers tell a buffer that a daemon is emptying
// from one that nobody empties any more.
//
// The daemon's progress is what counts, not the buffer's: a buffer that
// grows because the program keeps adding to it while no daemon reads is
// stuck all the same. One watch runs from the stall guard's start to the end
// of the last wait, so time without progress adds up across both.
#pragma once

namespace held {

enum State { empty, moving, stuck };

// The one line that names the cause when nothing left the buffer for
// `seconds` (a printf format taking the seconds as an int).
constexpr char no_daemon_cause[] =
    "no dlt-daemon took the data for %d s; is dlt-daemon running, with the same DLT_PIPE_DIR?";

// no_daemon_cause for `stuck_after_ms`, in a buffer of its own.
const char* cause(int stuck_after_ms);

// Waits, resending as it goes, until libdlt's buffer is empty or nothing
// has left it for `stuck_after_ms`. Once stuck, libdlt's own wait at exit
// is switched off too: it would only wait the same way a second time.
State wait_until_sent(int stuck_after_ms);

// While a library call blocks, watches libdlt's buffer from a second thread:
// once nothing has left it for `stuck_after_ms`, flushes standard output,
// writes `line` and then the cause line to standard error and ends the
// process with status 1. Returns false if the thread could not be started;
// the call then runs unwatched.
bool start_stall_guard(int stuck_after_ms, const char* line);
void stop_stall_guard();

}  // namespace held
