// Starting programs under the conditions the fault tests need and that a
// plain run cannot give: a closed standard output, a file-size limit with
// SIGXFSZ ignored (so writes fail with EFBIG instead of killing), a kill at
// a chosen moment, and many children at once from several threads.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace fault {

struct ChildOptions {
  std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) ours
  std::string stdout_path;       // standard output to this file ("" = captured)
  bool stdout_closed = false;    // start with fd 1 closed
  rlim_t file_size_limit = RLIM_INFINITY;
  bool ignore_sigxfsz = false;
};

struct ChildResult {
  int status = -1;  // exit status, -1 when it did not exit
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
  std::string out, err;  // standard output (unless redirected) and error
  std::chrono::milliseconds elapsed{0};
};

// A started child: its pid and the read ends of its output pipes.
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::chrono::steady_clock::time_point started;
};

// Starts argv[0] (a path) with standard input from /dev/null.
Child start_child(const std::vector<std::string>& argv, const ChildOptions& opts = {});

// Collects the output and the end of the child; after `timeout` it is
// killed with SIGKILL and reported as timed out.
ChildResult finish_child(Child& child, std::chrono::milliseconds timeout);

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& opts = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Our environment with the given entries added or replaced, as execve wants it.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

}  // namespace fault
