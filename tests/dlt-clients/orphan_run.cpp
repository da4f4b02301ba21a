/*
 * Runs a program under a forked intermediate process that makes itself a child subreaper, so
 * descendants the program leaves behind are reparented to it and reaped there. The intermediate
 * writes one fixed-size Record per reaped process to a pipe. The first Record is the executed
 * program, then comes each further descendant in the order waitpid returns it, until ECHILD. The
 * parent reads Records until end of file, waits for the intermediate, and turns the first Record
 * into started and the rest into orphans. All of them write to two files in a temporary directory,
 * which are read back at the end.
 */
#include "orphan_run.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "process.h"

extern char** environ;

namespace dltfork {
namespace {

// Sent as raw bytes over the report pipe; both ends come from one fork of the same process, so the
// layout matches without any encoding.
struct Record {
  pid_t pid;
  int wait_status;
};

// A normal exit fills status, and a signal death fills signal while status keeps its -1 default.
Ended ended_from(const Record& r) {
  Ended e;
  e.pid = r.pid;
  if (WIFEXITED(r.wait_status)) {
    e.status = WEXITSTATUS(r.wait_status);
  } else if (WIFSIGNALED(r.wait_status)) {
    e.signal = WTERMSIG(r.wait_status);
  }
  return e;
}

// With no '=' find returns npos, and substr then takes the whole entry as the name.
std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// Drops each inherited entry whose name matches an override, then appends the overrides: PATH=/x
// replaces the inherited PATH. Overrides that share a name with each other are all kept.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers point into the strings, so they stay valid only while that vector lives unchanged;
// args and environment are therefore locals that outlive the fork.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Retries after EINTR and continues after short writes; any other failure or a zero return ends
// the write without a report.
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

// Runs in the forked intermediate process: only async-signal-safe calls.
[[noreturn]] void intermediate(char** argv, char** envp, int out_fd, int err_fd, int report_fd,
                               unsigned timeout_seconds) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(120);
  // Pending alarms are cleared in a fork child, so the timer can kill only the intermediate, never
  // the program.
  alarm(timeout_seconds);
  const pid_t pid = fork();
  if (pid < 0) _exit(121);
  if (pid == 0) {
    close(report_fd);
    // dup2 does not carry O_CLOEXEC over to descriptors 1 and 2, so they survive execve.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  Record r{pid, 0};
  // The program itself is waited for first, so its Record is always the first one on the pipe.
  while (waitpid(pid, &r.wait_status, 0) < 0 && errno == EINTR) {
  }
  write_all(report_fd, &r, sizeof r);
  for (;;) {
    Record o{0, 0};
    o.pid = waitpid(-1, &o.wait_status, 0);
    if (o.pid < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: every descendant has been collected
    }
    write_all(report_fd, &o, sizeof o);
  }
  _exit(0);
}

}  // namespace

OrphanRun run_collecting_orphans(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, unsigned timeout_seconds) {
  suite::TempDir tmp;
  const std::string out_path = tmp.file("out"), err_path = tmp.file("err");
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int report[2];
  if (out_fd < 0 || err_fd < 0 || pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot set up the run's files");

  std::vector<std::string> args = argv;
  std::vector<std::string> environment = merged_environment(env);
  std::vector<char*> cargv = c_strings(args);
  std::vector<char*> cenv = c_strings(environment);

  // Everything the child needs is built before fork, because the child makes only
  // async-signal-safe calls.
  const pid_t mid = fork();
  if (mid < 0) throw std::runtime_error("fork failed");
  if (mid == 0) {
    close(report[0]);
    intermediate(cargv.data(), cenv.data(), out_fd, err_fd, report[1], timeout_seconds);
  }
  // Closing the parent's write end lets the read loop see end of file once the intermediate and
  // its children no longer hold it.
  close(report[1]);
  close(out_fd);
  close(err_fd);

  std::vector<Record> records;
  Record r;
  size_t have = 0;
  for (;;) {
    // A read may return part of a Record; have counts the bytes so far, and a Record is kept only
    // when complete.
    const ssize_t n = read(report[0], reinterpret_cast<char*>(&r) + have, sizeof r - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof r) {
      records.push_back(r);
      have = 0;
    }
  }
  close(report[0]);
  int mid_status = 0;
  while (waitpid(mid, &mid_status, 0) < 0 && errno == EINTR) {
  }

  OrphanRun run;
  // Killed by its alarm, or unable to start the program.
  run.complete = WIFEXITED(mid_status) && WEXITSTATUS(mid_status) == 0;
  // No Records arrive when the intermediate failed before its first write, for example with exit
  // 120 or 121; started then keeps pid -1.
  if (!records.empty()) {
    run.started = ended_from(records.front());
    for (size_t i = 1; i < records.size(); ++i) run.orphans.push_back(ended_from(records[i]));
  }
  run.out = suite::read_file(out_path);
  run.err = suite::read_file(err_path);
  return run;
}

}  // namespace dltfork
