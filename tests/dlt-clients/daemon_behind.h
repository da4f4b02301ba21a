// A daemon that falls behind a client at the worst moment: it has handled
// the client's application registration and opened the client's FIFO, and
// then stops until `resume_after` has passed, by which time a quick client
// may have ended. (The stop comes from daemon_stops.c, preloaded into the
// client.)
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "private_log.h"
#include "process.h"

namespace suite {

// Runs `argv` with the daemon's client environment; the daemon is resumed
// after `resume_after` even if the client is still running or never stopped it.
suite::RunResult run_with_daemon_behind(PrivateLog& daemon, const std::vector<std::string>& argv,
                                        std::chrono::milliseconds resume_after);

}  // namespace suite
