// Runs a program as a child process, the way a user's shell would, and
// captures what it printed; with the conditions that the fault tests need
// and a plain run cannot give: a closed standard stream, a file-size limit,
// a kill at a chosen moment (start, then finish), and the collection of
// children that the program leaves behind when it exits. Servers that a test
// or a tool keeps running beside its clients (a private dlt-daemon) are
// started here too and stopped by their process id.
//
// Everything the child needs is prepared before fork: after it, only
// async-signal-safe calls, since other threads of the caller may hold locks.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace suite {

struct RunOptions {
  std::string stdin_data;              // written to the child's standard input
  bool stdin_closed = false;           // child gets a closed fd 0 instead
  std::vector<std::string> env;        // extra NAME=VALUE entries (override)
  std::vector<std::string> unset_env;  // names removed from the environment
  std::string cwd;                     // working directory ("" = inherit)
  std::string stdout_path;             // redirect fd 1 to this file instead
  bool stdout_closed = false;          // child gets a closed fd 1 instead
  bool stderr_to_stdout = false;       // fd 2 goes where fd 1 goes
  // The child is killed when the thread that started it ends, so that a
  // server outlives no crashed caller.
  bool die_with_caller = false;
  rlim_t file_size_limit = RLIM_INFINITY;
  bool ignore_sigxfsz = false;  // writes past the limit fail with EFBIG instead of killing
  // The run goes on until every descendant has ended: a subreaper between
  // the test and the program adopts what the program leaves behind.
  bool collect_orphans = false;
  std::chrono::milliseconds timeout{60000};  // from the start; then SIGKILL
};

// How one process ended.
struct Ended {
  pid_t pid = -1;
  int status = -1;  // exit status, -1 when killed by a signal
  int signal = 0;
};

struct RunResult {
  pid_t pid = -1;   // the program's process id
  int status = -1;  // exit status, -1 when killed by a signal
  int signal = 0;   // terminating signal, 0 when it exited
  bool timed_out = false;
  std::string out;  // standard output (empty when redirected)
  std::string err;  // standard error
  std::chrono::milliseconds elapsed{0};
  std::vector<Ended> orphans;  // with collect_orphans: the descendants, in the order they ended
};

// A started program: its pid and the parent's ends of its pipes.
struct Started {
  pid_t pid = -1;      // the program, or the subreaper in front of it; -1 once collected
  Ended ended;         // how it ended, once ended() or stop() collected it
  int in_fd = -1;      // write end of its standard input
  int out_fd = -1;     // read end of its standard output
  int err_fd = -1;     // read end of its standard error
  int report_fd = -1;  // with collect_orphans: how the processes ended
  std::string input;
  std::chrono::steady_clock::time_point started;
};

// argv[0] is the path of the program to execute (no PATH search).
Started start(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Feeds standard input, collects the output and the end of the program (and
// of its orphans); `timeout` after the start everything still running is
// killed with SIGKILL and the result marked as timed out.
RunResult finish(Started& started, std::chrono::milliseconds timeout);

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// For a program that runs beside its caller (without collect_orphans): true
// once it has ended. The call that sees the end collects the process, keeps
// how it ended and forgets its id, which the system may give to another
// process from then on.
bool ended(Started& started);

// Ends the program: SIGTERM, SIGKILL after `grace`, then collects it. A
// program already collected is sent nothing.
Ended stop(Started& started, std::chrono::milliseconds grace);

// The full path of `name` on the PATH, "" when absent.
std::string find_on_path(const std::string& name);

// Our environment without `unset` and with `extra` entries added or
// replacing ours, as execve wants it.
std::vector<std::string> environment_with(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& unset = {});

// `name=value` with `value` appended to what the current environment holds
// for `name` after `separator`.
std::string env_appended(const std::string& name, const std::string& value, char separator);

// Reads a whole file; returns "" when it cannot be read.
std::string read_file(const std::string& path);
// The newline-terminated lines of a text, without their newlines (a last
// line without one is left out).
std::vector<std::string> lines(const std::string& text);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// A fresh directory under $TMPDIR, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace suite
