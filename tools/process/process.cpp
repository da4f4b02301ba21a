/*
 * Runs programs for the tests. start prepares the arguments, environment and descriptors in a
 * ChildPlan before fork and launches the program, either directly or under a subreaper that adopts
 * its descendants and sends one Report per end through a pipe. finish feeds standard input and
 * drains standard output, standard error and the report pipe with poll until the deadline, then
 * reaps the program and decodes the ends. ended and stop serve long-running servers started
 * without finish, and the rest are helpers for the environment, files, temporary directories and
 * PATH lookup.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

using Clock = std::chrono::steady_clock;

// How one process ended, as the subreaper reports it.
struct Report {
  // Sent as raw bytes through the report pipe, so finish cuts the byte stream into records of
  // sizeof(Report).
  pid_t pid;
  int wait_status;
};

// What the child does between fork and exec, all of it prepared before fork.
struct ChildPlan {
  // Pointers into vectors owned by start; after fork the child has its own copy of that memory, so
  // they stay valid up to execve.
  char** argv;
  char** envp;
  int stdin_fd;     // -1: closed
  int stdout_fd;    // -1: closed
  int stderr_fd;    // -1: closed
  const char* cwd;  // null: inherit
  bool limit_file_size;
  struct rlimit file_size;
  bool ignore_sigxfsz;
};

// Closes every descriptor from `first` up to the highest; its result is ignored.
void close_from(unsigned first) {
  syscall(SYS_close_range, first, ~0u, 0);
}

// The standard streams are moved into place before close_from(3), so the source descriptors are
// closed only after they have been copied. dup2 clears close-on-exec on 0 to 2, and the O_CLOEXEC
// originals go.
[[noreturn]] void exec_program(const ChildPlan& p) {
  if (p.stdin_fd < 0)
    close(0);
  else
    dup2(p.stdin_fd, 0);
  if (p.stdout_fd < 0)
    close(1);
  else
    dup2(p.stdout_fd, 1);
  if (p.stderr_fd < 0)
    close(2);
  else
    dup2(p.stderr_fd, 2);
  close_from(3);
  // 126 for a failed chdir keeps it apart from 127, a failed exec.
  if (p.cwd && chdir(p.cwd) != 0) _exit(126);
  if (p.limit_file_size) setrlimit(RLIMIT_FSIZE, &p.file_size);
  // With SIGXFSZ ignored, writing past the limit makes write fail instead of killing the program.
  signal(SIGXFSZ, p.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
  // start ignores SIGPIPE in the caller, and an ignored disposition survives exec, so the program
  // gets the default back.
  signal(SIGPIPE, SIG_DFL);
  execve(p.argv[0], p.argv, p.envp);
  _exit(127);
}

// Handles partial writes and EINTR; any other error, or a zero-byte write, silently ends the loop.
void write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Stands between the test and the program: adopts whatever the program
// leaves behind and reports every end, the program's first, until none is
// left. Its own process group holds them all, so a timeout kills them all.
[[noreturn]] void subreaper(const ChildPlan& p, int report_fd) {
  // A new group whose id is this process's pid, the s.pid of start, so kill(-s.pid) in finish
  // reaches every descendant that stays in it.
  setpgid(0, 0);
  // As a subreaper, this process adopts orphaned descendants, so waitpid(-1) below collects them
  // too.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(120);
  const pid_t pid = fork();
  if (pid < 0) _exit(121);
  if (pid == 0) exec_program(p);
  // The program's pipes stay with the program and its descendants only.
  if (report_fd != 3) {
    dup2(report_fd, 3);
    close(report_fd);
  }
  close_from(4);
  Report r{pid, 0};
  // The program's own end is written first; finish relies on this order.
  while (waitpid(pid, &r.wait_status, 0) < 0 && errno == EINTR) {
  }
  write_all(3, &r, sizeof r);
  for (;;) {
    Report o{0, 0};
    // Blocks until any child or adopted descendant ends. When the subreaper exits, the write end
    // of the report pipe closes, and finish sees EOF.
    o.pid = waitpid(-1, &o.wait_status, 0);
    if (o.pid < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: every descendant has been collected
    }
    write_all(3, &o, sizeof o);
  }
  _exit(0);
}

// The pointers point into `strings`, which must not change or be destroyed while they are in use;
// a null ends the array as exec requires.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// O_CLOEXEC keeps the descriptor out of every exec; the child's dup2 onto 0 to 2 makes its own
// copies that do survive exec.
int open_cloexec(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  return fd;
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

Ended ended_from(pid_t pid, int wait_status) {
  Ended e;
  e.pid = pid;
  if (WIFEXITED(wait_status)) e.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) e.signal = WTERMSIG(wait_status);
  return e;
}

}  // namespace

// Drops each inherited entry whose name appears in `extra` or `unset`, then appends `extra`. For
// example, with PATH=/bin and HOME=/h, extra {"HOME=/x"} and unset {"PATH"}, the result is
// {"HOME=/x"}. An entry without '=' is named by its whole text.
std::vector<std::string> environment_with(const std::vector<std::string>& extra,
                                          const std::vector<std::string>& unset) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto dropped = [&](const std::string& name) {
    for (const auto& e : extra)
      if (name_of(e) == name) return true;
    for (const auto& n : unset)
      if (n == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(name_of(*e))) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Started start(const std::vector<std::string>& argv, const RunOptions& opts) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(opts.env, opts.unset_env);
  std::vector<char*> cargv = c_strings(args);
  std::vector<char*> cenv = c_strings(env);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  int stdin_fd = -1, stdout_fd = -1;
  if (!opts.stdin_closed) {
    // No input means /dev/null, not a pipe; otherwise finish writes stdin_data into the pipe.
    if (opts.stdin_data.empty()) {
      stdin_fd = open_cloexec("/dev/null", O_RDONLY);
    } else {
      make_pipe(in);
      stdin_fd = in[0];
    }
  }
  if (!opts.stdout_closed) {
    if (!opts.stdout_path.empty()) {
      // O_TRUNC: each start begins the file afresh.
      stdout_fd = open_cloexec(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    } else {
      make_pipe(out);
      stdout_fd = out[1];
    }
  }
  // With stderr merged, err stays {-1, -1} and the child's descriptor 2 is a copy of its standard
  // output.
  if (!opts.stderr_to_stdout) make_pipe(err);
  if (opts.collect_orphans) make_pipe(report);

  ChildPlan plan{};
  plan.argv = cargv.data();
  plan.envp = cenv.data();
  plan.stdin_fd = stdin_fd;
  plan.stdout_fd = stdout_fd;
  plan.stderr_fd = opts.stderr_to_stdout ? stdout_fd : err[1];
  plan.cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
  plan.limit_file_size = opts.file_size_limit != RLIM_INFINITY;
  plan.file_size = {opts.file_size_limit, opts.file_size_limit};
  plan.ignore_sigxfsz = opts.ignore_sigxfsz;

  // A program that stops reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  // Read before fork for the parent check in the child.
  const pid_t caller = getpid();
  Started s;
  s.started = Clock::now();
  s.pid = fork();
  if (s.pid < 0) throw std::runtime_error("fork failed");
  if (s.pid == 0) {
    if (opts.die_with_caller) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != caller) _exit(126);  // the caller is already gone
    }
    // subreaper never returns; the program then runs as its grandchild.
    if (opts.collect_orphans) subreaper(plan, report[1]);
    exec_program(plan);
  }
  // Whichever of the parent and child runs first, the group exists before finish can send
  // kill(-pid).
  if (opts.collect_orphans) setpgid(s.pid, s.pid);  // also done by the child; whoever runs first

  // The parent closes the child's ends, so the output pipes report EOF once the program's side
  // closes.
  if (stdin_fd >= 0) close(stdin_fd);
  if (stdout_fd >= 0) close(stdout_fd);
  if (err[1] >= 0) close(err[1]);
  s.in_fd = in[1];
  s.out_fd = out[0];
  s.err_fd = err[0];
  s.report_fd = report[0];
  // Without this close the report pipe would never report EOF, and finish would wait until the
  // deadline.
  if (report[1] >= 0) close(report[1]);
  s.input = opts.stdin_data;
  return s;
}

// The timeout counts from s.started, not from this call. Output gathered before a kill is kept in
// the result.
RunResult finish(Started& s, std::chrono::milliseconds timeout) {
  RunResult r;
  const bool orphans = s.report_fd >= 0;
  const auto deadline = s.started + timeout;
  auto kill_all = [&] {
    r.timed_out = true;
    // With a subreaper, the negative pid signals its whole process group.
    kill(orphans ? -s.pid : s.pid, SIGKILL);
  };

  // Feeds standard input and drains the outputs together so that no pipe
  // fills up; the report of the ends comes through a pipe too.
  std::string reports;
  size_t written = 0;
  char buf[65536];
  // The poll set is rebuilt each round from the descriptors still open; owners maps each entry
  // back to the field to close.
  while (s.in_fd >= 0 || s.out_fd >= 0 || s.err_fd >= 0 || s.report_fd >= 0) {
    pollfd fds[4];
    int* owners[4];
    nfds_t n = 0;
    if (s.in_fd >= 0) {
      owners[n] = &s.in_fd;
      fds[n++] = {s.in_fd, POLLOUT, 0};
    }
    for (int* fd : {&s.out_fd, &s.err_fd, &s.report_fd}) {
      if (*fd < 0) continue;
      owners[n] = fd;
      fds[n++] = {*fd, POLLIN, 0};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill_all();
      break;
    }
    // poll waits at most the remaining milliseconds; EINTR just starts another round.
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int& fd = *owners[i];
      if (&fd == &s.in_fd) {
        const ssize_t w = write(fd, s.input.data() + written, s.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Input is closed once all of it is written, so the program sees EOF. It is also closed on
        // a write error such as EPIPE, which comes back as an error because SIGPIPE is ignored.
        if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == s.input.size())
          close_if_open(fd);
        continue;
      }
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        std::string& into = &fd == &s.out_fd ? r.out : &fd == &s.err_fd ? r.err : reports;
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_if_open(fd);
      }
    }
  }
  for (int* fd : {&s.in_fd, &s.out_fd, &s.err_fd, &s.report_fd}) close_if_open(*fd);

  // The pipes can close before the process ends (it may close them itself).
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(s.pid, &status, WNOHANG);
    if (w == s.pid || (w < 0 && errno != EINTR)) break;
    // kill_all runs at most once; the program is polled every 2 ms until it is reaped.
    if (Clock::now() >= deadline && !r.timed_out) kill_all();
    usleep(2000);
  }
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.started);

  Ended program = ended_from(s.pid, status);
  if (orphans) {
    std::vector<Ended> ends;
    // Only whole records are decoded; a trailing fragment shorter than a Report is dropped.
    for (size_t at = 0; at + sizeof(Report) <= reports.size(); at += sizeof(Report)) {
      Report rep;
      memcpy(&rep, reports.data() + at, sizeof rep);
      ends.push_back(ended_from(rep.pid, rep.wait_status));
    }
    // The subreaper reports the program first; without a report it never ran.
    program = ends.empty() ? Ended{} : ends.front();
    // The remaining ends are the orphans, in the order they ended.
    if (!ends.empty()) r.orphans.assign(ends.begin() + 1, ends.end());
  }
  r.pid = program.pid;
  r.status = program.status;
  r.signal = program.signal;
  return r;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
  Started s = start(argv, opts);
  return finish(s, opts.timeout);
}

// Does not block. Once the process is reaped, or on ECHILD (then recorded with status -1), the pid
// becomes -1 and every pipe is closed, so later calls return true at once.
bool ended(Started& s) {
  if (s.pid <= 0) return true;
  int status = 0;
  pid_t w;
  while ((w = waitpid(s.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (w == 0) return false;
  // Collected now (or, on ECHILD, by someone else): the id is no longer ours.
  s.ended = w == s.pid ? ended_from(s.pid, status) : Ended{s.pid, -1, 0};
  s.pid = -1;
  for (int* fd : {&s.in_fd, &s.out_fd, &s.err_fd, &s.report_fd}) close_if_open(*fd);
  return true;
}

// SIGTERM goes to the pid only, not its group; after `grace` comes SIGKILL and a blocking wait. A
// process that has already ended just returns its stored end.
Ended stop(Started& s, std::chrono::milliseconds grace) {
  if (!ended(s)) {
    kill(s.pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (!ended(s)) {
      if (Clock::now() >= deadline) {
        kill(s.pid, SIGKILL);
        int status = 0;
        pid_t w;
        while ((w = waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        s.ended = w == s.pid ? ended_from(s.pid, status) : Ended{s.pid, -1, 0};
        s.pid = -1;
        break;
      }
      usleep(10000);
    }
  }
  for (int* fd : {&s.in_fd, &s.out_fd, &s.err_fd, &s.report_fd}) close_if_open(*fd);
  return s.ended;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = (d.empty() ? "." : d) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Reads in binary mode; a file that cannot be opened gives "".
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Throws when the file cannot be opened or fully written.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Returns an environment entry and does not set it. For example, with PATH=/bin,
// env_appended("PATH", "/opt", ':') gives "PATH=/bin:/opt"; when PATH is unset or empty it gives
// "PATH=/opt".
std::string env_appended(const std::string& name, const std::string& value, char separator) {
  const char* current = std::getenv(name.c_str());
  if (current == nullptr || *current == '\0') return name + "=" + value;
  return name + "=" + current + separator + value;
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Any non-empty TMPDIR is used, with no length limit; throws when mkdtemp fails.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/suite-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// Removal errors are ignored, since a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Text after the last newline is not returned: "a\n\nb\n" gives {"a", "", "b"}, and "a\nb" gives
// {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
    out.push_back(text.substr(pos, nl - pos));
  return out;
}

}  // namespace suite
