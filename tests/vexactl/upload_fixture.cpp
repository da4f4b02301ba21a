/*
 * Builds test spools and runs vexactl on them. Spool makes a temporary tree with a spool directory
 * and a config file naming it, then adds record files whose names sort in the order they were
 * added. ctl and start_ctl build the vexactl command line, optionally run as another uid.
 * by_record groups the collector's entries by record name.
 */
#include "upload_fixture.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "header_keys.h"

namespace upload_test {

std::vector<std::string> default_headers(const std::string& machine_id) {
  return {"1",
          "power/battery/low",
          "2",
          "1",
          "0123456789abcdef0123456789abcdef",
          "2026-05-01T12:34:56Z",
          machine_id,
          "host-1",
          "6.1.0-13-amd64",
          "#1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1 (2023-09-29)",
          "x86_64",
          "Debian GNU/Linux 12 (bookworm)",
          "QEMU",
          "Standard PC",
          "AMD EPYC"};
}

// Header i is paired with key i of vexa::header_keys, so there must be no more headers than keys.
// Each header becomes a "key: value\n" line, and the body follows directly after them.
std::string record_text(const std::vector<std::string>& headers, const std::string& body) {
  std::string text;
  for (size_t i = 0; i < headers.size(); ++i)
    text += std::string(vexa::header_keys[i]) + ": " + headers[i] + "\n";
  return text + body;
}

Spool::Spool(bool shared) {
  // Setting the temporary directory to 0755 lets other uids reach the spool inside it. In a shared
  // spool, 01777 lets any user add files but only remove their own.
  chmod(dir.path().c_str(), 0755);
  mkdir(spool().c_str(), 0700);
  if (shared) chmod(spool().c_str(), 01777);
  suite::write_file(config(),
                    "spool_dir = " + spool() + "\nopt_in_file = " + dir.file("opt-in") + "\n");
  chmod(config().c_str(), 0644);
}

std::string Spool::add(const std::string& text, uid_t owner) {
  char name[80];
  // Each call fixes the name from the next counter value. For n=1 this gives
  // "20260501T000001.000000001Z-" followed by 31 zeros and a 1. The fixed widths keep string order
  // equal to counter order.
  unsigned n = ++sequence_;
  snprintf(name, sizeof name, "202605%02uT%02u%02u%02u.%09uZ-%032x", 1 + n / 86400, n / 3600 % 24,
           n / 60 % 60, n % 60, n, n);
  // Complete, with its mode and owner, before it appears under its name, as
  // the library delivers: an upload running meanwhile sees it whole.
  std::string hidden = spool() + "/." + name;
  suite::write_file(hidden, text);
  chmod(hidden.c_str(), 0600);
  // An owner of 0 leaves the file with the caller; any other owner becomes both its uid and gid.
  if (owner != 0) {
    EXPECT_EQ(chown(hidden.c_str(), owner, owner), 0);
  }
  EXPECT_EQ(rename(hidden.c_str(), (spool() + "/" + name).c_str()), 0);
  return name;
}

std::string Spool::add_record(const std::string& body, uid_t owner,
                              const std::vector<std::string>& headers) {
  return add(record_text(headers, body), owner);
}

std::vector<std::string> Spool::names() const {
  std::vector<std::string> out;
  DIR* d = opendir(spool().c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

std::vector<std::string> ctl_argv(const Spool& s, const std::vector<std::string>& args, uid_t uid) {
  std::vector<std::string> argv = {VEXACTL, "-f", s.config()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (uid != 0) {
    std::string id = std::to_string(uid);
    // The setpriv prefix runs vexactl with the given uid and gid and no supplementary groups.
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  return argv;
}

}  // namespace

suite::RunResult ctl(const Spool& s, std::vector<std::string> args, uid_t uid,
                     suite::RunOptions opts) {
  // The hang limit overrides any timeout the caller set in opts.
  opts.timeout = hang_limit;
  return suite::run(ctl_argv(s, args, uid), opts);
}

suite::Started start_ctl(const Spool& s, std::vector<std::string> args, uid_t uid) {
  return suite::start(ctl_argv(s, args, uid));
}

std::multimap<std::string, suite::ExportEntry> by_record(
    const std::vector<suite::ExportEntry>& entries) {
  std::multimap<std::string, suite::ExportEntry> out;
  for (const auto& e : entries) {
    const std::string* name = suite::field_of(e, "VEXA_RECORD_NAME");
    // An entry without VEXA_RECORD_NAME is filed under the empty string.
    out.emplace(name ? *name : "", e);
  }
  return out;
}

}  // namespace upload_test
