// Runs a program that forks and does not wait for its child, and collects
// that child too: an intermediate process makes itself a child subreaper,
// so the orphan is handed to it when the program exits.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dltfork {

struct Ended {
  pid_t pid = -1;
  int status = -1;  // exit status, -1 when killed by a signal
  int signal = 0;
};

struct OrphanRun {
  Ended started;               // the program that was executed
  std::vector<Ended> orphans;  // descendants collected after it, in order
  bool complete = false;       // all were collected within the time limit
  std::string out, err;        // standard output and error of all of them
};

// argv[0] is the program path; `env` entries override the environment.
OrphanRun run_collecting_orphans(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env,
                                 unsigned timeout_seconds = 60);

}  // namespace dltfork
