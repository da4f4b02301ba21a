/*
 * Keeps a private DLT log for the tests and dlt-session: a dlt-daemon and a dlt-receive that
 * records its traffic, both in a fresh temporary directory. Both servers are found on the PATH and
 * launched through start() from process.h with die_with_caller. Readiness is polled with ended(),
 * and the servers are stopped with stop(), which keep daemon_ and receiver_ up to date. The
 * constructor runs start, which writes the configuration (the generated lines plus extra_config_),
 * picks a port, launches the daemon, waits for its FIFO and control socket, and then launches the
 * receiver. There are up to start_attempts attempts. The messages methods parse the recording with
 * read_dlt_file, and the destructor stops both servers and removes the directory.
 */
#include "private_log.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace suite {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds poll_step{20};
constexpr milliseconds start_timeout{10000};
constexpr milliseconds stop_grace{3000};
constexpr milliseconds settle_limit{60000};
// A port found free can be taken before the daemon binds it, so start retries with a new port, up
// to this many times.
constexpr int start_attempts = 3;

std::string temp_root() {
  const char* t = std::getenv("TMPDIR");
  // The daemon's control socket lives in the directory, and a socket path
  // must fit in sun_path: keep the directory short.
  if (t != nullptr && *t != '\0' && std::strlen(t) < 60) return t;
  return "/tmp";
}

std::string make_dir(std::string& error) {
  std::string tmpl = temp_root() + "/dlt-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    error = "mkdtemp: " + std::string(std::strerror(errno));
    return "";
  }
  return tmpl;
}

// A port that was free a moment ago on loopback.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Every path the daemon writes is inside `dir`, so removing the directory clears it all.
std::string config_text(const std::string& dir) {
  std::ostringstream c;
  c << "SendContextRegistration = 1\n"
    << "ECUId = ECU1\n"
    << "SharedMemorySize = 100000\n"
    << "LoggingMode = 2\n"
    << "LoggingLevel = 6\n"
    << "LoggingFilename = " << dir << "/daemon.log\n"
    << "TimeOutOnSend = 4\n"
    << "RingbufferMinSize = 500000\n"
    << "RingbufferMaxSize = 10000000\n"
    << "RingbufferStepSize = 500000\n"
    << "ControlSocketPath = " << dir << "/ctrl.sock\n"
    << "PersistanceStoragePath = " << dir << "\n"
    << "OfflineLogstorageMaxDevices = 0\n"
    << "GatewayMode = 0\n"
    << "UDPConnectionSetup = 0\n"
    << "BindAddress = ::ffff:127.0.0.1\n";
  return c.str();
}

// Starts one of the log's servers, found on the PATH, with its output in
// `log`.
bool start_server(std::vector<std::string> argv, const std::string& log, Started& server,
                  std::string& error) {
  // exec_program uses execve, which does no PATH search, so the full path is resolved here.
  const std::string path = find_on_path(argv[0]);
  if (path.empty()) {
    error = argv[0] + " is not on the PATH";
    return false;
  }
  argv[0] = path;
  RunOptions opts;
  opts.stdout_path = log;
  // With stdout_path set and stderr merged, start opens no output pipes; since stdin_data is
  // empty, standard input is /dev/null. die_with_caller keeps the servers from outliving this
  // process.
  opts.stderr_to_stdout = true;
  opts.die_with_caller = true;
  // start throws on a failed open, pipe or fork, and this turns that into an error string.
  try {
    server = start(argv, opts);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool is_fifo(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The last 2000 bytes of a file, for error messages.
std::string tail_of(const std::string& path) {
  const std::string text = read_file(path);
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

// On failure any half-started server is stopped before the error is reported; the directory stays
// until the destructor.
PrivateLog::PrivateLog(std::function<void(const std::string&)> on_error,
                       std::function<bool()> failed, std::string extra_config)
    : on_error_(std::move(on_error)),
      failed_(std::move(failed)),
      extra_config_(std::move(extra_config)) {
  std::string error;
  ok_ = start(error);
  if (!ok_) {
    stop_all();
    on_error_(error);
  }
}

// Stopping first means nothing still writes into the directory while it is read and removed.
PrivateLog::~PrivateLog() {
  stop_all();
  // The daemon's own account of what it received explains a message that
  // never reached the log; the directory is about to go.
  if (!dir_.empty() && failed_ && failed_()) {
    std::ifstream log(dir_ + "/daemon.log");
    std::cerr << "--- the private dlt-daemon's own log (" << dir_ << "/daemon.log):\n"
              << log.rdbuf() << "--- end of the daemon's log\n";
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool PrivateLog::start(std::string& error) {
  dir_ = make_dir(error);
  if (dir_.empty()) return false;
  const std::string conf = dir_ + "/dlt.conf";
  {
    std::ofstream f(conf);
    // extra_config_ goes after the generated lines.
    f << config_text(dir_) << extra_config_;
    if (!f) {
      error = "cannot write " + conf;
      return false;
    }
  }
  for (int attempt = 0; attempt < start_attempts; ++attempt) {
    port_ = free_port();
    if (port_ == 0) {
      error = "no free loopback port";
      return false;
    }
    // A failure to launch is not a port problem, so start gives up without another attempt.
    if (!start_server({"dlt-daemon", "-c", conf, "-t", dir_, "-p", std::to_string(port_)},
                      dir_ + "/daemon.out", daemon_, error))
      return false;
    // The control socket is set up after the TCP listener, so both being
    // there means the daemon takes connections and client FIFOs.
    const auto deadline = Clock::now() + start_timeout;
    bool up = false;
    // ended() reaps a daemon that has already exited, which ends the wait early and sets
    // daemon_.pid to -1.
    while (Clock::now() < deadline && !ended(daemon_)) {
      if (is_fifo(dir_ + "/dlt") && is_socket(dir_ + "/ctrl.sock")) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(poll_step);
    }
    // A receiver failure keeps the error that start_receiver wrote and goes on to another attempt.
    if (up && start_receiver(error)) return true;
    if (!up)
      error = "dlt-daemon did not come up:\n" + tail_of(dir_ + "/daemon.log") +
              tail_of(dir_ + "/daemon.out");
    // Stops whatever this attempt started; stop on a Started that has already ended only closes
    // its descriptors.
    stop_all();
  }
  return false;
}

// The daemon sends what it has buffered on connection, so a non-empty recording shows the link
// works.
bool PrivateLog::start_receiver(std::string& error) {
  if (!start_server(
          {"dlt-receive", "-o", recorded_file(), "-p", std::to_string(port_), "127.0.0.1"},
          dir_ + "/receive.out", receiver_, error))
    return false;
  // On connection the daemon hands over what it buffered (at least its own
  // start-up messages): a non-empty recording proves the link.
  const auto deadline = Clock::now() + start_timeout;
  while (Clock::now() < deadline) {
    if (file_size(recorded_file()) > 0) return true;
    // ended() has reaped the receiver, so the later stop_all only returns its stored end.
    if (ended(receiver_)) {
      error = "dlt-receive ended:\n" + tail_of(dir_ + "/receive.out");
      return false;
    }
    std::this_thread::sleep_for(poll_step);
  }
  error = "dlt-receive recorded nothing:\n" + tail_of(dir_ + "/receive.out") +
          tail_of(dir_ + "/daemon.log");
  return false;
}

long PrivateLog::recorded_bytes() const {
  return file_size(recorded_file());
}

void PrivateLog::stop_daemon() {
  stop(daemon_, stop_grace);
}

void PrivateLog::stop_all() {
  stop(receiver_, stop_grace);
  stop(daemon_, stop_grace);
}

std::vector<std::string> PrivateLog::client_env() const {
  return {"DLT_PIPE_DIR=" + dir_, "DLT_LOG_MODE=3"};
}

// For example, with settle = 1000 ms it polls every 100 ms, and each change in size restarts the
// count. It parses after 1000 ms without a change, or after settle plus 60 s at the latest.
std::vector<LogMessage> PrivateLog::messages(milliseconds settle) {
  const std::string file = recorded_file();
  const auto limit = Clock::now() + settle + settle_limit;
  long last = file_size(file);
  auto unchanged_since = Clock::now();
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(std::min(settle, milliseconds(100)));
    long now = file_size(file);
    if (now != last) {
      last = now;
      unchanged_since = Clock::now();
    } else if (Clock::now() - unchanged_since >= settle) {
      break;
    }
  }
  std::string error;
  auto all = read_dlt_file(file, &error);
  if (!error.empty()) on_error_(error);
  return all;
}

std::vector<LogMessage> PrivateLog::messages_with(const std::vector<std::string>& markers,
                                                  milliseconds patience) {
  const std::string file = recorded_file();
  const auto deadline = Clock::now() + patience;
  // -1 equals file_size for a missing file, so nothing is parsed before the recording exists;
  // after that the file is parsed again only when its size changes.
  long parsed_size = -1;
  std::vector<LogMessage> all;
  for (;;) {
    const long size = file_size(file);
    if (size != parsed_size) {
      parsed_size = size;
      std::string error;
      all = read_dlt_file(file, &error);
      if (!error.empty()) on_error_(error);
      // Markers match as substrings of a message's text; an empty marker list is complete at the
      // first parse.
      const bool complete =
          std::all_of(markers.begin(), markers.end(), [&](const std::string& marker) {
            return std::any_of(all.begin(), all.end(), [&](const LogMessage& m) {
              return m.text.find(marker) != std::string::npos;
            });
          });
      if (complete) return all;
    }
    // Checked after the parse, so a zero patience still parses an existing recording once.
    if (Clock::now() >= deadline) return all;
    std::this_thread::sleep_for(poll_step);
  }
}

}  // namespace suite
