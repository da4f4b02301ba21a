/*
 * Starts a private systemd-journal-remote on a loopback port and reads back what it stored. The
 * constructor picks a port, launches the collector through a shell that appends its output to
 * collector.log, and polls the port until it accepts connections; pid_ stays -1 until an attempt
 * succeeds. end, reached through stop, kill_now or the destructor, signals and reaps the process
 * and resets pid_, so repeated calls are harmless. entries and values_of stop the collector first
 * and then run journalctl over remote.journal in the temporary directory.
 */
#include "journal_collector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace suite {
namespace {

constexpr char collector_program[] = "/lib/systemd/systemd-journal-remote";
constexpr char journalctl_program[] = "/usr/bin/journalctl";

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reports; the
// socket is closed before returning, so another process may take the port before the collector
// binds it.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(a.sin_port);
}

JournalCollector::JournalCollector(const Tls& tls) {
  bool https = https_ = !tls.cert.empty();
  // Each attempt asks for a fresh port, since a port can be taken between free_loopback_port and
  // the collector's own bind; the loop ends as soon as pid_ is set.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_loopback_port();
    std::vector<std::string> argv = {collector_program,
                                     std::string(https ? "--listen-https=" : "--listen-http=") +
                                         "127.0.0.1:" + std::to_string(port_),
                                     "--split-mode=none", "-o", dir_.file("remote.journal")};
    if (https) {
      argv.push_back("--key=" + tls.key);
      argv.push_back("--cert=" + tls.cert);
    }
    // Both of its streams go to the log; exec keeps the collector's own pid.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>\"$LOG\" 2>&1"});
    // The shell receives the collector's path as $0 and the remaining arguments as $@, so it runs
    // exactly the list built above; LOG reaches it only through the child's environment.
    RunOptions opts;
    opts.env.push_back("LOG=" + dir_.file("collector.log"));
    Started s = start(argv, opts);
    // Nothing is written to or read from the collector's standard streams, so the parent's ends
    // are closed at once.
    close(s.in_fd);
    close(s.out_fd);
    close(s.err_fd);
    // The collector gets ten seconds to start listening, checked every 20 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool up = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (accepts_connections(port_)) {
        up = true;
        break;
      }
      // With WNOHANG, waitpid returns the pid only once the child has exited, and reaps it; such a
      // child will never listen, so the attempt is given up without waiting out the deadline.
      if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) break;  // the port was taken meanwhile
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (up) {
      pid_ = s.pid;
    } else {
      ::kill(s.pid, SIGKILL);
      // A child that did not listen in time is killed and reaped before the next attempt, so no
      // stray collector or zombie is left.
      waitpid(s.pid, nullptr, 0);
    }
  }
  // Construction therefore only succeeds with a collector that was accepting connections.
  if (pid_ < 0) throw std::runtime_error("systemd-journal-remote did not start");
}

JournalCollector::~JournalCollector() {
  // SIGKILL: at destruction the journal's completeness no longer matters, and end does nothing
  // when the collector has already ended.
  end(SIGKILL);
}

std::string JournalCollector::url() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Sends the signal, then polls every 10 ms for up to ten seconds for the process to exit; a
// process still running after that is killed with SIGKILL and reaped. pid_ becomes -1 in every
// case, so later calls return at once.
void JournalCollector::end(int signal) {
  if (pid_ < 0) return;
  ::kill(pid_, signal);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // waitpid returns 0 while the child still runs; its pid, once reaped, or -1 ends the loop.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void JournalCollector::stop() {
  end(SIGTERM);
}

void JournalCollector::kill_now() {
  end(SIGKILL);
}

// Stopping with SIGTERM first lets the collector finish its journal before journalctl reads it. A
// collector that never created the file gives an empty list rather than an error.
std::vector<ExportEntry> JournalCollector::entries() {
  stop();
  std::vector<ExportEntry> out;
  if (!file_exists(dir_.file("remote.journal"))) return out;
  RunResult r = run({journalctl_program, "--file", dir_.file("remote.journal"), "-o", "export"});
  if (r.status != 0) throw std::runtime_error("journalctl failed: " + r.err);
  std::string error;
  if (!parse_journal_export(r.out, &out, &error))
    throw std::runtime_error("journalctl's export does not parse: " + error);
  return out;
}

std::string JournalCollector::log() const {
  return read_file(dir_.file("collector.log"));
}

// Same steps as entries, but journalctl prints only the chosen field's value for each entry that
// has it, one per line, so a value holding a line feed would split across items.
std::vector<std::string> JournalCollector::values_of(const std::string& field) {
  stop();
  std::vector<std::string> out;
  if (!file_exists(dir_.file("remote.journal"))) return out;
  RunResult r = run({journalctl_program, "--file", dir_.file("remote.journal"), "-o", "cat",
                     "--output-fields=" + field});
  if (r.status != 0) throw std::runtime_error("journalctl failed: " + r.err);
  out = lines(r.out);
  return out;
}

}  // namespace suite
