/*
 * Supplies the fixed expectations and helpers that the packaging tests share: the installed
 * programs, the package that holds each, the expected package names, and library directories built
 * from the build's multiarch name. It wraps `cmake --install` and `cpack` in suite::run calls with
 * set timeouts and environment changes, and it lists what an install or output directory holds.
 * Two checkers run programs from an installed root through root_env, so the root's bin and library
 * directory come first. expect_programs_run walks a table of runs that need no daemon and applies
 * an output predicate to each. expect_dlt_programs_log runs the DLT clients against a private
 * daemon and polls until every wanted message prefix has arrived or 30 seconds have passed.
 */
#include "installed_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "private_log.h"

namespace fs = std::filesystem;

namespace packaging {
namespace {

// Empty pieces are dropped, so "/a::/b:" gives {"/a", "/b"}, and find_program never builds a path
// from an empty PATH entry.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// With PATH unset, callers get "/usr/bin:/bin" rather than an empty search list.
std::string getenv_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// When s is shorter than prefix, compare looks only at what s holds, so the result is a mismatch
// and nothing is read past the end.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
// The size test must come first, because s.size() - suffix.size() would wrap around to a huge
// value for a shorter s.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// One run of an installed program that needs no DLT daemon, with what a
// working program prints. `stdout_check` names what the output must show.
struct ProgramRun {
  // Name below root/usr/bin; the args are appended after the full path.
  std::string program;
  std::vector<std::string> args;
  // Exact exit status the run must end with.
  int status;
  // Applied to the whole standard output of the run.
  bool (*stdout_check)(const std::string& out);
  std::string stderr_part;  // "" when not checked
  // Text for SCOPED_TRACE, so a failure names the behaviour that was expected.
  const char* what;
};

// The output must be exactly 256 bytes, and its first 8 bytes must equal a fixed header. The
// std::string is given an explicit length of 8 because the header holds NUL bytes, which would end
// a plain C string.
bool is_edid_blob(const std::string& out) {
  return out.size() == 256 &&
         out.compare(0, 8, std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8)) == 0;
}
// The classification and severity must each appear as a whole line, and the output must end with
// the payload line.
bool is_echoed_record(const std::string& out) {
  return contains(out, "classification: app/update/failed\n") && contains(out, "severity: 2\n") &&
         ends_with(out, "\ndisk full\n");
}
bool is_example_status(const std::string& out) {
  return contains(out, "spool directory: /var/spool/vexa\n") && starts_with(out, "opted in: ");
}
// Exact match: given "0", the probe reports zero repetitions and finishes.
bool is_zero_rounds(const std::string& out) {
  return out == "Will do 0 repetitions.\nDone.\n";
}
bool is_filexfer_usage(const std::string& out) {
  return starts_with(out, "Usage: filexfer-demo [options] absolute-path-to-file\n");
}
bool is_logsend_help(const std::string& out) {
  return starts_with(out, "Usage: logsend-demo ");
}

// The table is built on each call because vexactl's -f argument depends on root. forklog-probe has
// no row here; only expect_dlt_programs_log runs it.
std::vector<ProgramRun> program_runs(const std::string& root) {
  const std::string example_conf = root + "/usr/share/doc/vexa/examples/vexa.conf";
  return {
      {"orva-edid", {}, 0, is_edid_blob, "", "the 256-byte blob on standard output"},
      {"vexa-record-gen",
       {"-n", "-o", "-c", "app/update/failed", "-s", "2", "-p", "disk full"},
       0,
       is_echoed_record,
       "",
       "an echoed record (libvexa found and used)"},
      {"vexactl",
       {"-f", example_conf, "status"},
       0,
       is_example_status,
       "",
       "the status under the installed example configuration"},
      {"initfree-probe", {"0"}, 0, is_zero_rounds, "", "zero rounds"},
      {"filexfer-demo",
       {},
       255,
       is_filexfer_usage,
       "ERROR: No absolute path to file specified\n",
       "the missing-file error and the usage"},
      {"logsend-demo", {"-h"}, 0, is_logsend_help, "", "its help"},
  };
}

}  // namespace

// A function-local static, built on the first call; callers iterate it in this fixed order.
const std::vector<std::string>& programs() {
  static const std::vector<std::string> all = {
      "orva-edid",     "vexa-record-gen", "vexactl",      "initfree-probe",
      "filexfer-demo", "forklog-probe",   "logsend-demo",
  };
  return all;
}

// A name missing from the map yields "" rather than an exception.
std::string package_of(const std::string& program) {
  static const std::map<std::string, std::string> packages = {
      {"orva-edid", "orva-edid"},
      {"vexa-record-gen", "vexa"},
      {"vexactl", "vexa"},
      {"initfree-probe", "dlt-clients"},
      {"filexfer-demo", "dlt-clients"},
      {"forklog-probe", "dlt-clients"},
      {"logsend-demo", "dlt-clients"},
  };
  auto it = packages.find(program);
  return it == packages.end() ? "" : it->second;
}

const std::vector<std::string>& expected_packages() {
  static const std::vector<std::string> names = {"dlt-clients", "libvexa-dev", "libvexa4",
                                                 "orva-edid", "vexa"};
  return names;
}

// SUITE_MULTIARCH comes from the build, e.g. "x86_64-linux-gnu" gives "lib/x86_64-linux-gnu".
std::string prefix_libdir() {
  return std::string("lib/") + SUITE_MULTIARCH;
}

std::string libdir() {
  return "usr/" + prefix_libdir();
}

// Returns the first match in PATH order that access reports as executable for the real user and
// group IDs.
std::string find_program(const std::string& name) {
  for (const auto& dir : split(getenv_or("PATH", "/usr/bin:/bin"), ':')) {
    const std::string path = dir + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// DESTDIR places the files under root while the prefix stays /usr, so installed paths mirror the
// package layout, e.g. root + "/usr/bin/vexactl".
suite::RunResult install_into(const std::string& root) {
  suite::RunOptions opts;
  opts.env = {"DESTDIR=" + root};
  opts.timeout = std::chrono::minutes(5);
  return suite::run({CMAKE_PROGRAM, "--install", SUITE_BUILD_DIR, "--prefix", "/usr"}, opts);
}

// DESTDIR is removed from the child's environment so that an inherited value cannot move the
// install away from prefix.
suite::RunResult install_with_prefix(const std::string& prefix) {
  suite::RunOptions opts;
  opts.unset_env = {"DESTDIR"};
  opts.timeout = std::chrono::minutes(5);
  return suite::run({CMAKE_PROGRAM, "--install", SUITE_BUILD_DIR, "--prefix", prefix}, opts);
}

suite::RunResult build_debs(const std::string& dir) {
  suite::RunOptions opts;
  opts.unset_env = {"SOURCE_DATE_EPOCH"};  // the build finds its time itself
  opts.timeout = std::chrono::minutes(10);
  opts.cwd = dir;
  return suite::run({CPACK_PROGRAM, "-G", "DEB", "--config",
                     std::string(SUITE_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir},
                    opts);
}

// The error_code overload makes a missing or unreadable dir yield an empty list instead of
// throwing. The full paths are sorted.
std::vector<std::string> deb_files(const std::string& dir) {
  std::vector<std::string> debs;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(dir, missing))
    if (entry.is_regular_file() && entry.path().extension() == ".deb")
      debs.push_back(entry.path().string());
  std::sort(debs.begin(), debs.end());
  return debs;
}

// is_directory follows links, so the symlink test keeps links to directories in the list. The
// iterator does not descend through those links by default, and plain directories are left out.
std::vector<std::string> tree_entries(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_directory())
      entries.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The root's bin is put in front of the inherited PATH, so the root's programs win while system
// tools are still found.
std::vector<std::string> root_env(const std::string& root) {
  return {"PATH=" + root + "/usr/bin:" + getenv_or("PATH", "/usr/bin:/bin"),
          "LD_LIBRARY_PATH=" + root + "/" + libdir()};
}

void expect_programs_run(const std::string& root) {
  for (const ProgramRun& run : program_runs(root)) {
    SCOPED_TRACE(run.program + ": " + run.what);
    const std::string path = root + "/usr/bin/" + run.program;
    // ASSERT returns from the whole function, so a missing program also skips every later row.
    ASSERT_TRUE(fs::exists(path));
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    suite::RunOptions opts;
    opts.env = root_env(root);
    opts.timeout = std::chrono::seconds(30);
    const suite::RunResult r = suite::run(argv, opts);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, run.status) << r.err;
    // A failure prints the full standard output.
    EXPECT_TRUE(run.stdout_check(r.out)) << "standard output:\n" << r.out;
    // An empty stderr_part means standard error goes unchecked for this row.
    if (!run.stderr_part.empty()) {
      EXPECT_TRUE(contains(r.err, run.stderr_part)) << r.err;
    }
  }
}

void expect_dlt_programs_log(const std::string& root) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  // The daemon's client variables come first, then the root's PATH and LD_LIBRARY_PATH.
  std::vector<std::string> env = daemon.client_env();
  const auto paths = root_env(root);
  env.insert(env.end(), paths.begin(), paths.end());
  suite::RunOptions opts;
  opts.env = env;
  opts.timeout = std::chrono::seconds(60);

  std::vector<std::string> wanted;  // message text prefixes that must arrive
  {
    suite::TempDir data;
    const std::string file = data.file("payload.bin");
    // A 5000-byte payload for the transfer.
    suite::write_file(file, std::string(5000, 'x'));
    const auto r = suite::run({root + "/usr/bin/filexfer-demo", "-i", "-a", "PKGT", file}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the prefix "FLST " is awaited for the transfer.
    wanted.push_back("FLST ");
  }
  {
    const auto r = suite::run({root + "/usr/bin/forklog-probe"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    wanted.push_back("First message before fork");
    wanted.push_back("you should see this message");  // the installed logsend-demo, via PATH
  }

  // forklog-probe's child outlives it; give its messages time to arrive.
  std::vector<suite::LogMessage> all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each pass fetches every message again. The loop stops once each wanted prefix has been seen at
  // least once, or once the deadline has passed.
  for (;;) {
    all = daemon.messages();
    bool complete = true;
    for (const auto& text : wanted)
      if (suite::with_text_prefix(all, text).empty()) complete = false;
    if (complete || std::chrono::steady_clock::now() > deadline) break;
  }
  // Checks against the last snapshot, naming each prefix that never arrived.
  for (const auto& text : wanted)
    EXPECT_FALSE(suite::with_text_prefix(all, text).empty()) << "no message \"" << text << "\"";
}

}  // namespace packaging
