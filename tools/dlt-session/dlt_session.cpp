// dlt-session [--] CMD [ARGS...]
// Runs CMD against a private DLT log, then prints every message that the
// log received, one per line as dlt-convert -a prints them, and exits with
// CMD's status.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "private_log.h"

namespace {

// The client inherits this process's environment with the log's settings in
// place of any of the same names.
int run_client(char** argv, const std::vector<std::string>& log_env) {
  for (const auto& entry : log_env) {
    const size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
  }

  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("dlt-session: fork");
    return 126;
  }
  if (pid == 0) {
    execvp(argv[0], argv);
    std::fprintf(stderr, "dlt-session: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 126;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: dlt-session [--] CMD [ARGS...]\n");
    return 2;
  }
  int status = 125;
  {
    suite::PrivateLog daemon(
        [](const std::string& e) { std::fprintf(stderr, "dlt-session: %s\n", e.c_str()); });
    if (daemon.ok()) {
      status = run_client(argv + first, daemon.client_env());
      for (const auto& m : daemon.messages()) std::printf("%s\n", m.raw_line.c_str());
    }
  }
  // libdlt's exit handler (the log reader links it) would add its own
  // chatter to standard output; there is nothing left for it to do.
  std::fflush(stdout);
  _exit(status);
}
