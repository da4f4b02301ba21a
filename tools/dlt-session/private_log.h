// A private DLT log, for the tests and dlt-session: its own dlt-daemon on a
// free loopback port with its FIFOs in a temporary directory, and a
// dlt-receive recording every message to a file, both stopped by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "dlt_file.h"
#include "process.h"

namespace suite {

class PrivateLog {
 public:
  // For tests: start-up problems are reported through ADD_FAILURE(), and the
  // daemon's own log is printed when the test has failed. Defined by the
  // tests' support, which links GoogleTest.
  PrivateLog();
  // The same, with `extra_config` (whole lines) added to the daemon's
  // configuration file.
  explicit PrivateLog(const std::string& extra_config);
  // Start-up problems are handed to `on_error`; when `failed` answers true
  // at the end, the daemon's own log goes to standard error before its
  // directory is removed.
  explicit PrivateLog(std::function<void(const std::string&)> on_error,
                      std::function<bool()> failed = {}, std::string extra_config = {});
  ~PrivateLog();
  PrivateLog(const PrivateLog&) = delete;
  PrivateLog& operator=(const PrivateLog&) = delete;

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
  // -1 once the process has been collected.
  pid_t daemon_pid() const { return daemon_.pid; }
  pid_t receiver_pid() const { return receiver_.pid; }
  int port() const { return port_; }
  void stop_daemon();

 private:
  bool start(std::string& error);
  bool start_receiver(std::string& error);
  void stop_all();

  std::function<void(const std::string&)> on_error_;
  std::function<bool()> failed_;
  std::string extra_config_;
  bool ok_ = false;
  std::string dir_;
  int port_ = 0;
  Started daemon_;
  Started receiver_;
};

}  // namespace suite
