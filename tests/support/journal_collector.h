// A private systemd-journal-remote for a test: on a free loopback port, its
// journal in a temporary directory, stopped by process id when the test
// ends (also when it fails).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "journal_export.h"
#include "process.h"

namespace suite {

class JournalCollector {
 public:
  // https: listen with TLS, with this --key and --cert ("" for a plain HTTP
  // collector). Debian 12's collector has no --trust: it cannot ask for
  // client certificates itself.
  struct Tls {
    std::string key, cert;
  };
  explicit JournalCollector(const Tls& tls = {});
  ~JournalCollector();
  JournalCollector(const JournalCollector&) = delete;
  JournalCollector& operator=(const JournalCollector&) = delete;

  std::string url() const;  // http://127.0.0.1:PORT (https:// with TLS)
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Ends the collector with SIGTERM, so that its journal is complete; then
  // with SIGKILL, as a crash would.
  void stop();
  void kill_now();

  // What the journal holds, read with journalctl -o export (the collector
  // is stopped first when still running).
  std::vector<ExportEntry> entries();
  // The values of one field, one per entry that has it, in the journal's
  // order: far cheaper than entries() for a field whose values hold no
  // line feed.
  std::vector<std::string> values_of(const std::string& field);
  std::string log() const;  // what the collector printed
  std::string journal_path() const { return dir_.file("remote.journal"); }

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool https_ = false;
  void end(int signal);
};

// A loopback port that nothing listens on at the moment.
int free_loopback_port();

}  // namespace suite
