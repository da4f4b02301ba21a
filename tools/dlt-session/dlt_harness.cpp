/*
 * Runs a private DLT log for a test: a dlt-daemon in a fresh temporary directory on a loopback
 * port, and a dlt-receive that records everything the daemon sends to a file there. The
 * constructor calls start, which writes the configuration, launches the daemon and polls for its
 * FIFO and control socket, then launches the receiver and waits for a non-empty recording. Each
 * attempt uses a new port, and there are up to start_attempts of them. dir_, port_ and the two
 * pids are the state all members share. messages and messages_with parse the recording through
 * libdlt's file reader into LogMessage values. The destructor stops both processes and then
 * removes the directory.
 */
#include "dlt_harness.h"

#include <dlt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace dlttest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Interval of the start-up, stop and messages_with polling loops.
constexpr milliseconds poll_step{20};
constexpr milliseconds start_timeout{10000};
constexpr milliseconds stop_grace{3000};
// How much longer than `settle` messages() waits before parsing anyway, so a recording that keeps
// growing cannot hold it forever.
constexpr milliseconds settle_limit{60000};
// A port found free by free_port can be taken before the daemon binds it, so start tries again
// with a new port, up to this many times.
constexpr int start_attempts = 3;

std::string temp_root() {
  const char* t = std::getenv("TMPDIR");
  // The daemon's control socket lives in the directory, and a socket path
  // must fit in sun_path: keep the directory short.
  if (t != nullptr && *t != '\0' && std::strlen(t) < 60) return t;
  return "/tmp";
}

// mkdtemp replaces the XXXXXX inside the buffer, so the edited template is the new directory's
// path; "" with `error` set means failure, and callers test for emptiness.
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
  // Binding to port 0 lets the kernel pick a port, and getsockname reads it back. The socket is
  // closed before returning, so the port is only likely to still be free. Any failure gives 0,
  // which start reports as no free port.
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

// The daemon's log, control socket and persistence path all point inside `dir`, so the
// destructor's remove_all clears whatever the daemon wrote.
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

// Starts argv[0] from the PATH with its output in `log`. The child dies
// with the thread that started it, so nothing outlives a crashed test.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  // The strings are copied and the char* array is built before fork, so execvp gets writable
  // pointers to strings this frame owns.
  std::vector<char*> cargv;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG was in
  // place.
  const pid_t parent = getpid();
  pid_t pid = fork();
  // Parent side: the child's pid, or -1 when fork failed, which start and start_receiver check.
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died between fork and prctl sends no signal; the child then has a different
  // parent and quits with 126.
  if (getppid() != parent) _exit(126);
  int null_in = open("/dev/null", O_RDONLY);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (null_in < 0 || out < 0) _exit(126);
  dup2(null_in, 0);
  dup2(out, 1);
  dup2(out, 2);
  // Descriptors 3 to 1023 are closed, including null_in and out whose copies now sit on 0 to 2, so
  // the server inherits none of the caller's files or sockets.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  // An ignored SIGPIPE would survive exec, so the default is restored.
  signal(SIGPIPE, SIG_DFL);
  execvp(cargv[0], cargv.data());
  // 127 marks a failed exec; the parent only notices it as an early exit through exited().
  _exit(127);
}

// Non-blocking. It is true when the child is reaped by this call, and also on ECHILD, so a child
// that was already reaped still counts as gone.
bool exited(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// SIGTERM first, then polling for up to stop_grace (3 s) before SIGKILL and a blocking wait. pid
// becomes -1, so a second call, or a call for a process that never started, returns at once.
void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + stop_grace;
  while (!exited(pid)) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      int status = 0;
      // Retrying on EINTR makes sure the killed child is reaped and not left as a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(poll_step);
  }
  pid = -1;
}

bool is_fifo(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// -1 for a missing file keeps "no recording yet" apart from an empty recording (0).
long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The last 2000 bytes of a file, for error messages; a missing file gives "".
std::string tail_of(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// DLT ids are DLT_ID_SIZE bytes, padded with NULs and not terminated, and the trailing NULs are
// cut: "AB\0\0" becomes "AB". For all-NUL bytes find_last_not_of gives npos, npos + 1 wraps to 0,
// and the result is "".
std::string id_text(const char* id) {
  std::string s(id, DLT_ID_SIZE);
  s.erase(s.find_last_not_of('\0') + 1);
  return s;
}

}  // namespace

// On failure any half-started process is stopped before the error is reported. The directory is
// kept until the destructor.
PrivateDaemon::PrivateDaemon(std::function<void(const std::string&)> on_error,
                             std::function<bool()> failed)
    : on_error_(std::move(on_error)), failed_(std::move(failed)) {
  std::string error;
  ok_ = start(error);
  if (!ok_) {
    stop_all();
    on_error_(error);
  }
}

// Both processes are stopped first, so nothing is still writing into the directory while
// daemon.log is read or the directory is removed.
PrivateDaemon::~PrivateDaemon() {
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

bool PrivateDaemon::start(std::string& error) {
  dir_ = make_dir(error);
  if (dir_.empty()) return false;
  const std::string conf = dir_ + "/dlt.conf";
  {
    std::ofstream f(conf);
    f << config_text(dir_);
    if (!f) {
      error = "cannot write " + conf;
      return false;
    }
  }
  // An error from a failed attempt is overwritten by the next one, so only the last attempt's
  // reason is reported.
  for (int attempt = 0; attempt < start_attempts; ++attempt) {
    port_ = free_port();
    if (port_ == 0) {
      error = "no free loopback port";
      return false;
    }
    daemon_pid_ = spawn({"dlt-daemon", "-c", conf, "-t", dir_, "-p", std::to_string(port_)},
                        dir_ + "/daemon.out");
    if (daemon_pid_ < 0) {
      error = "fork failed";
      return false;
    }
    // The control socket is set up after the TCP listener, so both being
    // there means the daemon takes connections and client FIFOs.
    const auto deadline = Clock::now() + start_timeout;
    bool up = false;
    while (Clock::now() < deadline) {
      // A daemon that has already exited ends the wait at once instead of after the full
      // start_timeout.
      if (exited(daemon_pid_)) break;
      if (is_fifo(dir_ + "/dlt") && is_socket(dir_ + "/ctrl.sock")) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(poll_step);
    }
    // A receiver failure keeps the error start_receiver wrote and goes on to another attempt.
    if (up && start_receiver(error)) return true;
    if (!up)
      error = "dlt-daemon did not come up:\n" + tail_of(dir_ + "/daemon.log") +
              tail_of(dir_ + "/daemon.out");
    // Both are stopped before the next attempt. receiver_pid_ is -1 when no receiver was spawned,
    // and stop_process then returns at once.
    stop_process(receiver_pid_);
    stop_process(daemon_pid_);
  }
  return false;
}

bool PrivateDaemon::start_receiver(std::string& error) {
  receiver_pid_ =
      spawn({"dlt-receive", "-o", recorded_file(), "-p", std::to_string(port_), "127.0.0.1"},
            dir_ + "/receive.out");
  if (receiver_pid_ < 0) {
    error = "fork failed";
    return false;
  }
  // On connection the daemon hands over what it buffered (at least its own
  // start-up messages): a non-empty recording proves the link.
  const auto deadline = Clock::now() + start_timeout;
  while (Clock::now() < deadline) {
    if (file_size(recorded_file()) > 0) return true;
    if (exited(receiver_pid_)) {
      // exited() has already reaped the receiver, so its pid is cleared and stop_process will not
      // signal a reaped id.
      receiver_pid_ = -1;
      error = "dlt-receive ended:\n" + tail_of(dir_ + "/receive.out");
      return false;
    }
    std::this_thread::sleep_for(poll_step);
  }
  error = "dlt-receive recorded nothing:\n" + tail_of(dir_ + "/receive.out") +
          tail_of(dir_ + "/daemon.log");
  return false;
}

long PrivateDaemon::recorded_bytes() const {
  return file_size(recorded_file());
}

void PrivateDaemon::stop_daemon() {
  stop_process(daemon_pid_);
}

void PrivateDaemon::stop_all() {
  stop_process(receiver_pid_);
  stop_process(daemon_pid_);
}

std::vector<std::string> PrivateDaemon::client_env() const {
  return {"DLT_PIPE_DIR=" + dir_, "DLT_LOG_MODE=3"};
}

// For example, with settle = 1000 ms it sleeps 100 ms at a time, and each change in size,
// including the file appearing, restarts the count. It parses once the size has stayed the same
// for 1000 ms, or after 61 s at the latest. A settle below 100 ms is also the sleep step.
std::vector<LogMessage> PrivateDaemon::messages(milliseconds settle) {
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
  // Parse problems go to on_error_, but the messages parsed before the problem are still returned.
  if (!error.empty()) on_error_(error);
  return all;
}

std::vector<LogMessage> PrivateDaemon::messages_with(const std::vector<std::string>& markers,
                                                     milliseconds patience) {
  const std::string file = recorded_file();
  const auto deadline = Clock::now() + patience;
  long parsed_size = -1;
  std::vector<LogMessage> all;
  for (;;) {
    const long size = file_size(file);
    // parsed_size starts at -1, which is also what file_size gives for a missing file, so nothing
    // is parsed until the recording exists. The whole file is parsed again only when its size
    // changes.
    if (size != parsed_size) {
      parsed_size = size;
      std::string error;
      all = read_dlt_file(file, &error);
      if (!error.empty()) on_error_(error);
      // Each marker is matched as a substring of some message's text. An empty marker list counts
      // as complete at the first parse.
      const bool complete =
          std::all_of(markers.begin(), markers.end(), [&](const std::string& marker) {
            return std::any_of(all.begin(), all.end(), [&](const LogMessage& m) {
              return m.text.find(marker) != std::string::npos;
            });
          });
      if (complete) return all;
    }
    // The deadline is checked after the parse, so even a zero patience parses a recording that
    // exists.
    if (Clock::now() >= deadline) return all;
    std::this_thread::sleep_for(poll_step);
  }
}

std::vector<LogMessage> read_dlt_file(const std::string& path, std::string* error) {
  std::vector<LogMessage> out;
  DltFile file;
  if (dlt_file_init(&file, 0) < DLT_RETURN_OK) {
    if (error) *error = "dlt_file_init failed";
    return out;
  }
  if (dlt_file_open(&file, path.c_str(), 0) < DLT_RETURN_OK) {
    if (error) *error = "cannot open " + path;
    dlt_file_free(&file, 0);
    return out;
  }
  // Reads until libdlt returns an error or reaches the end; file.counter then holds the number of
  // messages found.
  while (dlt_file_read(&file, 0) >= DLT_RETURN_OK) {
  }
  std::vector<char> text(1 << 16);
  for (int i = 0; i < file.counter; ++i) {
    // A message that cannot be loaded ends the loop; the messages before it are kept.
    if (dlt_file_message(&file, i, 0) < DLT_RETURN_OK) {
      if (error) *error = "cannot load message " + std::to_string(i) + " of " + path;
      break;
    }
    DltMessage& msg = file.msg;
    LogMessage m;
    dlt_message_header(&msg, text.data(), text.size(), 0);
    // The header text is copied out before the same 64 KiB buffer is reused for the payload.
    const std::string header = text.data();
    // Cleared so that a payload call that writes nothing leaves "" and not the header's text.
    text[0] = '\0';
    dlt_message_payload(&msg, text.data(), text.size(), DLT_OUTPUT_ASCII, 0);
    m.text = text.data();
    m.raw_line = std::to_string(i) + " " + header + " [" + m.text + "]";

    const uint8_t htyp = msg.standardheader->htyp;
    // The ECU id comes from the standard header's extra field when WEID is set, and otherwise from
    // the storage header in front of each recorded message.
    m.ecu = id_text(DLT_IS_HTYP_WEID(htyp) ? msg.headerextra.ecu : msg.storageheader->ecu);
    // Only set when the WSID flag is present; otherwise it stays -1.
    if (DLT_IS_HTYP_WSID(htyp)) m.session_id = static_cast<long>(msg.headerextra.seid);
    if (DLT_IS_HTYP_UEH(htyp) && msg.extendedheader != nullptr) {
      m.apid = id_text(msg.extendedheader->apid);
      m.ctid = id_text(msg.extendedheader->ctid);
      // date time timestamp counter ecu apid ctid type subtype mode nargs
      const auto w = words(header);
      // Type and level are the 8th and 9th words of the printed header, in the field order given
      // above. A shorter header leaves them empty.
      if (w.size() >= 9) {
        m.type = w[7];
        m.level = w[8];
      }
    }
    out.push_back(std::move(m));
  }
  dlt_file_close(&file, 0);
  dlt_file_free(&file, 0);
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// An empty PATH element stands for the current directory, and the first executable match wins. An
// unset PATH gives "".
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = (d.empty() ? "." : d) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// compare(0, n, prefix) is unequal when the text is shorter than the prefix; an empty prefix
// matches every message. Matches are copied.
std::vector<LogMessage> with_text_prefix(const std::vector<LogMessage>& all,
                                         const std::string& prefix) {
  std::vector<LogMessage> out;
  for (const auto& m : all)
    if (m.text.compare(0, prefix.size(), prefix) == 0) out.push_back(m);
  return out;
}

}  // namespace dlttest
