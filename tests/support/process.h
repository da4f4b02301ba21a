// Runs a program as a child process, the way a user's shell would, and
// captures what it printed.
#pragma once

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
  std::chrono::milliseconds timeout{60000};
};

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // terminating signal, 0 when it exited
  bool timed_out = false;
  std::string out;  // standard output (empty when redirected)
  std::string err;  // standard error
};

// argv[0] is the path of the program to execute (no PATH search).
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// `name=value` with `value` appended to what the current environment holds
// for `name` after `separator`.
std::string env_appended(const std::string& name, const std::string& value, char separator);

// Reads a whole file; returns "" when it cannot be read.
std::string read_file(const std::string& path);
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
