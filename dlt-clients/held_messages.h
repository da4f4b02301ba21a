// libdlt keeps the messages it cannot hand to the daemon yet in a buffer of
// its own and sends them on once a daemon reads again. With no daemon
// reading, nothing leaves that buffer, and a file transfer waits for room in
// it without limit. These helpers tell a buffer that is being emptied from
// one that nobody empties any more.
#pragma once

namespace held {

enum State { kEmpty, kMoving, kStuck };

// Waits, resending as it goes, until libdlt's buffer is empty or has held
// the same amount for `stuck_after_ms`.
State wait_until_sent(int stuck_after_ms);

// While a library call blocks, watches libdlt's buffer from a second thread:
// once it has held the same amount for `stuck_after_ms`, writes `line` to
// standard error and ends the process with status 1. Returns false if the
// thread could not be started; the call then runs unwatched.
bool start_stall_guard(int stuck_after_ms, const char* line);
void stop_stall_guard();

}  // namespace held
