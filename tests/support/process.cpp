/*
 * Runs a program as a child process with a chosen environment, working directory and standard
 * streams, and collects its output and exit status. run creates three pipes and the environment,
 * then forks; the child goes through exec_child, while the parent feeds and drains the pipes with
 * pump until both output pipes close or the timeout passes, then reaps the child. The remaining
 * functions are small file and environment helpers, and TempDir owns a fresh directory that is
 * removed with its contents on destruction.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace suite {
namespace {

std::vector<std::string> child_environment(const RunOptions& opts) {
  std::vector<std::string> env;
  // An entry without '=' counts as a name in full, since find returns npos and substr then takes
  // the whole string.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](const std::string& name) {
    for (const auto& e : opts.env)
      if (name_of(e) == name) return true;
    for (const auto& n : opts.unset_env)
      if (n == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(name_of(*e))) env.emplace_back(*e);
  env.insert(env.end(), opts.env.begin(), opts.env.end());
  return env;
}

// The pointers point into v's strings and stay valid only while v lives unchanged; the trailing
// null ends the array as execve expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void exec_child(std::vector<std::string> argv, std::vector<std::string> env,
                             const RunOptions& opts, int in_fd, int out_fd, int err_fd) {
  // The pipes were made with O_CLOEXEC, so only the copies dup2 places on 0, 1 and 2 survive the
  // exec.
  if (opts.stdin_closed) {
    close(0);
  } else {
    dup2(in_fd, 0);
  }
  if (!opts.stdout_path.empty()) {
    int fd = open(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
  } else {
    dup2(out_fd, 1);
  }
  dup2(err_fd, 2);
  // Any other inherited descriptor below 1024 is closed so the program does not hold them.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
  // run ignores SIGPIPE in the parent, and an ignored signal stays ignored across execve, so the
  // child restores the default.
  signal(SIGPIPE, SIG_DFL);
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  // argv[0] is used as a path, with no PATH search; exit codes 127 here and 126 above mark
  // failures before the program ran.
  execve(cargv[0], cargv.data(), cenv.data());
  _exit(127);
}

// Feeds stdin and drains stdout/stderr together so that no pipe fills up.
bool pump(int in_fd, int out_fd, int err_fd, const std::string& input, RunResult& r,
          std::chrono::steady_clock::time_point deadline) {
  size_t written = 0;
  // With nothing to feed, stdin is closed at once so the child reads end of file instead of
  // waiting.
  if (input.empty() && in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed each round, so the deadline bounds the whole exchange; false
    // makes run kill the child.
    if (left.count() <= 0) return false;
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        // Partial writes advance written; since SIGPIPE is ignored, a child that closed its stdin
        // makes write fail, and the pipe is then closed with the rest of the input dropped.
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == out_fd ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  return true;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  auto env = child_environment(opts);
  // With SIGPIPE ignored, writing to a child that stopped reading fails with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(argv, env, opts, in[0], out[1], err[1]);
  // The parent's copies of the child's ends must be closed, or out[0] and err[0] would never reach
  // end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  if (!pump(in[1], out[0], err[0], opts.stdin_data, r, deadline)) {
    r.timed_out = true;
    // After the kill, waitpid below reaps the child and r.signal records SIGKILL while r.status
    // stays -1.
    kill(pid, SIGKILL);
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string env_appended(const std::string& name, const std::string& value, char separator) {
  const char* current = std::getenv(name.c_str());
  // An unset or empty variable gives the value alone, without a leading separator; PATH=/bin with
  // value /x and ':' gives PATH=/bin:/x.
  if (current == nullptr || *current == '\0') return name + "=" + value;
  return name + "=" + current + separator + value;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat, so a symbolic link counts as existing even when its target does not.
  return lstat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the XXXXXX with unique characters and creates the directory with mode 0700.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/suite-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload makes a failed removal be ignored instead of throwing from the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace suite
