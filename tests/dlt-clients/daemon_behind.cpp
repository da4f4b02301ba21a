/*
 * Runs a client under a preloaded library that stops the daemon, resuming it after a delay.
 */
#include "daemon_behind.h"

#include <signal.h>

#include <thread>

namespace suite {

suite::RunResult run_with_daemon_behind(PrivateLog& daemon, const std::vector<std::string>& argv,
                                        std::chrono::milliseconds resume_after) {
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  opts.env.push_back("LD_PRELOAD=" DAEMON_STOPS_LIB);
  opts.env.push_back("DAEMON_STOPS_PID=" + std::to_string(daemon.daemon_pid()));
  // The preloaded library comes before the sanitizer runtime.
  opts.env.push_back(suite::env_appended("ASAN_OPTIONS", "verify_asan_link_order=0", ':'));

  // A separate thread sends SIGCONT because run blocks until the client ends; join keeps daemon,
  // captured by reference, alive until the thread is done.
  std::thread resume([&] {
    std::this_thread::sleep_for(resume_after);
    kill(daemon.daemon_pid(), SIGCONT);
  });
  suite::RunResult r = suite::run(argv, opts);
  resume.join();
  return r;
}

}  // namespace suite
