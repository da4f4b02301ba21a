// What the upload tests share: spools filled with hand-written records (any
// owner, any machine id, any body), vexactl run on them, and what a
// collector kept, keyed by record name.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "journal_collector.h"
#include "process.h"

namespace upload_test {

constexpr std::chrono::seconds hang_limit{60};

// The header values of a record, in the order of the library's key table.
std::vector<std::string> default_headers(const std::string& machine_id = std::string(32, 'a'));

// The text of a record file.
std::string record_text(const std::vector<std::string>& headers, const std::string& body);

// A spool with its configuration. shared: root's layout (1777) in a tree
// every user can enter; otherwise the caller's private one (0700).
struct Spool {
  suite::TempDir dir;
  std::string spool() const { return dir.file("spool"); }
  std::string config() const { return dir.file("vexa.conf"); }
  explicit Spool(bool shared = false);
  // Writes a record under the next name in order (one a second from
  // 2026-05-01 on), owned by owner; the name.
  std::string add(const std::string& text, uid_t owner = 0);
  std::string add_record(const std::string& body, uid_t owner = 0,
                         const std::vector<std::string>& headers = default_headers());
  // Record names present, sorted.
  std::vector<std::string> names() const;

 private:
  unsigned sequence_ = 0;
};

// vexactl -f CONFIG ARGS..., as uid when it is not 0 (setpriv, which
// executes vexactl in its own process).
suite::RunResult ctl(const Spool& s, std::vector<std::string> args, uid_t uid = 0,
                     suite::RunOptions opts = {});
suite::Started start_ctl(const Spool& s, std::vector<std::string> args, uid_t uid = 0);

// The entries by VEXA_RECORD_NAME (a name sent twice appears twice).
std::multimap<std::string, suite::ExportEntry> by_record(
    const std::vector<suite::ExportEntry>& entries);

}  // namespace upload_test
