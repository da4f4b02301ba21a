/*
 * Starts test programs as child processes with a chosen environment, standard output setup and
 * file-size limit, then collects their output and how they ended. start_child prepares every
 * argument, pipe and file before fork, and returns a Child that holds the read ends and the start
 * time. finish_child must then be called on that Child: it drains both pipes with poll until they
 * close or the deadline passes, then reaps the process, killing it with SIGKILL once the deadline
 * is reached. run_child simply chains the two calls.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace fault {

using Clock = std::chrono::steady_clock;

// A name is the text before the first '='. Each inherited entry whose name matches one in extra is
// dropped, and all of extra is appended. So extra {"TZ=UTC"} replaces any inherited TZ, while
// duplicates within extra itself all stay.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || name_of(x) == name_of(*e);
    if (!replaced) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Child start_child(const std::vector<std::string>& argv, const ChildOptions& opts) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls, since other threads may hold locks.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(opts.env);
  std::vector<char*> cargs, cenv;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  // out stays -1 when standard output goes to a file or is closed, which leaves child.out_fd at -1
  // and skips closing a write end. Every descriptor is close-on-exec; dup2 onto 0, 1 and 2 clears
  // that flag for those copies only.
  int out[2] = {-1, -1}, err[2];
  if ((opts.stdout_path.empty() && !opts.stdout_closed && pipe2(out, O_CLOEXEC) != 0) ||
      pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const int out_file =
      opts.stdout_path.empty()
          ? -1
          : open(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0 || (!opts.stdout_path.empty() && out_file < 0))
    throw std::runtime_error("cannot open the child's files");
  const struct rlimit limit = {opts.file_size_limit, opts.file_size_limit};

  Child child;
  // The deadline in finish_child counts from this moment, so the time spent in fork and exec
  // counts toward it.
  child.started = Clock::now();
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    dup2(null_in, 0);
    if (opts.stdout_closed)
      close(1);
    else
      dup2(out_file >= 0 ? out_file : out[1], 1);
    dup2(err[1], 2);
    if (opts.file_size_limit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &limit);
    // Ignored dispositions survive execve, so both signals are set explicitly rather than
    // inherited from the test process.
    signal(SIGXFSZ, opts.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(cargs[0], cargs.data(), cenv.data());
    // Reached only when execve fails; _exit skips the atexit handlers and stdio buffers copied
    // from the parent.
    _exit(127);
  }
  // The parent must close its own write ends, or the reads in finish_child would never see end of
  // file.
  close(null_in);
  if (out_file >= 0) close(out_file);
  if (out[1] >= 0) close(out[1]);
  close(err[1]);
  child.out_fd = out[0];
  child.err_fd = err[0];
  return child;
}

ChildResult finish_child(Child& child, std::chrono::milliseconds timeout) {
  ChildResult r;
  const auto deadline = child.started + timeout;
  char buf[65536];
  while (child.out_fd >= 0 || child.err_fd >= 0) {
    pollfd fds[2];
    int n = 0;
    if (child.out_fd >= 0) fds[n++] = {child.out_fd, POLLIN, 0};
    if (child.err_fd >= 0) fds[n++] = {child.err_fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(child.pid, SIGKILL);
      break;
    }
    // An interrupted poll just goes round again; any other error stops the reading, and the wait
    // below still runs.
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == child.out_fd ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fd);
        (fd == child.out_fd ? child.out_fd : child.err_fd) = -1;
      }
    }
  }
  // The pipes can close before the process ends (it may close them itself).
  int status = 0;
  // Waiting without blocking every 2 ms keeps the deadline in force for a child that lives on
  // after closing its pipes.
  for (;;) {
    const pid_t w = waitpid(child.pid, &status, WNOHANG);
    if (w == child.pid || (w < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline && !r.timed_out) {
      r.timed_out = true;
      kill(child.pid, SIGKILL);
    }
    usleep(2000);
  }
  if (child.out_fd >= 0) close(child.out_fd);
  if (child.err_fd >= 0) close(child.err_fd);
  child.out_fd = child.err_fd = -1;
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.started);
  // After SIGKILL, status stays -1 and signal records the kill.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& opts,
                      std::chrono::milliseconds timeout) {
  Child child = start_child(argv, opts);
  return finish_child(child, timeout);
}

}  // namespace fault
