// A private DLT log for tests and dlt-session: its own dlt-daemon on a free loopback port
// with its FIFOs in a temporary directory, a dlt-receive recording every
// message to a file, and a reader for what was recorded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dlttest {

struct LogMessage {
  std::string ecu, apid, ctid;
  std::string type;      // e.g. "log", "control"
  std::string level;     // e.g. "warn", "info"
  std::string text;      // the payload as dlt-convert -a prints it
  long session_id = -1;  // sender's session id (libdlt puts the pid there) if present
  std::string raw_line;  // the whole dlt-convert line
};

class PrivateDaemon {
 public:
  // For tests: start-up problems are reported through ADD_FAILURE(), and the
  // daemon's own log is printed when the test has failed. Defined by the
  // test harness, which links GoogleTest.
  PrivateDaemon();
  // Start-up problems are handed to `on_error`; when `failed` answers true
  // at the end, the daemon's own log goes to standard error before its
  // directory is removed.
  explicit PrivateDaemon(std::function<void(const std::string&)> on_error,
                         std::function<bool()> failed = {});
  ~PrivateDaemon();
  PrivateDaemon(const PrivateDaemon&) = delete;
  PrivateDaemon& operator=(const PrivateDaemon&) = delete;

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }  // the DLT_PIPE_DIR value
  // DLT_PIPE_DIR, and libdlt's own diagnostics moved to standard error so
  // that standard output holds only what the client prints.
  std::vector<std::string> client_env() const;
  // Waits until the recording has not grown for `settle` (at most about a
  // minute longer), then parses every message received so far.
  std::vector<LogMessage> messages(
      std::chrono::milliseconds settle = std::chrono::milliseconds(1000));
  // Every message received so far, once each marker appears in the text of
  // some recorded message, or once `patience` has passed (for a test to
  // fail on what is missing). A notice that the daemon writes after a
  // client's last message proves that the daemon has caught up with it.
  std::vector<LogMessage> messages_with(const std::vector<std::string>& markers,
                                        std::chrono::milliseconds patience);
  std::string recorded_file() const { return dir_ + "/received.dlt"; }
  // Bytes recorded so far, -1 before the recording exists.
  long recorded_bytes() const;
  pid_t daemon_pid() const { return daemon_pid_; }
  pid_t receiver_pid() const { return receiver_pid_; }
  int port() const { return port_; }
  void stop_daemon();

 private:
  bool start(std::string& error);
  bool start_receiver(std::string& error);
  void stop_all();

  std::function<void(const std::string&)> on_error_;
  std::function<bool()> failed_;
  bool ok_ = false;
  std::string dir_;
  int port_ = 0;
  pid_t daemon_pid_ = -1;
  pid_t receiver_pid_ = -1;
};

// Parses a DLT file as dlt-receive -o writes it; "" in `error` on success.
std::vector<LogMessage> read_dlt_file(const std::string& path, std::string* error = nullptr);

// The blank-separated words of a text.
std::vector<std::string> words(const std::string& text);

// The full path of `name` on the PATH, "" when absent.
std::string find_on_path(const std::string& name);

// Messages whose payload text begins with `prefix`, in log order.
std::vector<LogMessage> with_text_prefix(const std::vector<LogMessage>& all,
                                         const std::string& prefix);

}  // namespace dlttest
