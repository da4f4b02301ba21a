// Every way a run can end, under valgrind: no leak and no memory error.
#include <gtest/gtest.h>

#include <filesystem>

#include "elf.h"
#include "harness.h"

using namespace recordgen;

namespace {

const std::string id = "0123456789abcdef0123456789abcdef";

// Runs the program under memcheck; a report of any kind ends up in the log,
// which must stay empty, and the program's own status must come through.
void expect_clean(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& stdin_data, int status) {
  suite::TempDir logs;
  // Chosen apart from the program's own status 1 so that the two cannot be
  // confused.
  const std::string valgrind_error = "97";
  std::vector<std::string> argv{"/usr/bin/valgrind",
                                "-q",
                                "--error-exitcode=" + valgrind_error,
                                "--leak-check=full",
                                "--errors-for-leak-kinds=definite,indirect",
                                "--log-file=" + logs.file("valgrind.log"),
                                program()};
  argv.insert(argv.end(), args.begin(), args.end());
  suite::RunOptions opts;
  opts.stdin_data = stdin_data;
  opts.timeout = std::chrono::seconds(120);
  opts.env = env;
  suite::RunResult r = suite::run(argv, opts);
  EXPECT_EQ(r.status, status) << r.err;
  EXPECT_EQ(suite::read_file(logs.file("valgrind.log")), "");
}

TEST(RecordGenMemcheck, EveryEndOfTheRunIsClean) {
  if (suite::sanitized_build()) GTEST_SKIP() << "valgrind cannot run sanitized programs";
  suite::TempDir dir;
  suite::write_file(dir.file("payload"), "from a file");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string results;
    std::string stdin_data;
    int status;
    std::vector<std::string> env = {};
  } cases[] = {
      {"echo and post",
       {"-o", "-c", "x", "-c", "a/b/c", "-e", id, "-p", "a", "-p", "body"},
       "",
       "",
       0},
      {"payload file", {"-o", "-c", "a/b/c", "-P", dir.file("payload"), "-p", "x"}, "", "", 0},
      {"standard input beyond the buffer", {"-o", "-c", "a/b/c"}, "", std::string(100000, 'z'), 0},
      {"validation failure", {"-c", "a/b", "-e", id, "-p", "x", "-P", "y"}, "", "", 1},
      {"event id failure", {"-c", "a/b/c", "-e", "x", "-p", "x"}, "", "", 1},
      {"conversion failure", {"-c", "a/b/c", "-e", id, "-p", "x", "-s", "2x"}, "", "", 1},
      {"unknown option", {"-c", "a/b/c", "-e", id, "-p", "x", "-P", "y", "--bogus"}, "", "", 1},
      {"payload file missing", {"-c", "a/b/c", "-e", id, "-P", dir.file("none")}, "", "", 1},
      {"payload file unreadable", {"-c", "a/b/c", "-P", dir.path()}, "", "", 1},
      {"builds fail", {"-o", "-c", "a/b/c", "-e", id, "-p", "x"}, "event=-22", "", 1},
      {"not opted in", {"-o", "-c", "a/b/c", "-p", "x"}, "send=-111", "", 1},
      {"configuration refused", {"-c", "a/b/c", "-e", id, "-p", "x", "-f", "c"}, "config=1", "", 1},
      {"help", {"-c", "a/b/c", "-e", id, "-p", "x", "-h"}, "", "", 0},
      // valgrind replaces calloc everywhere, so only the strdup of the shim
      // can fail under it.
      {"failed copy",
       {"-c", "a/b/c", "-e", id, "-p", "VICTIM"},
       "",
       "",
       1,
       {std::string("LD_PRELOAD=") + FAILALLOC_LIB, "FAILALLOC_STRDUP=VICTIM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env{std::string("LD_LIBRARY_PATH=") + VEXA_DOUBLE_DIR,
                                 "VEXA_DOUBLE_RESULTS=" + c.results};
    env.insert(env.end(), c.env.begin(), c.env.end());
    expect_clean(c.args, env, c.stdin_data, c.status);
  }
}

TEST(RecordGenMemcheck, PostingThroughTheRealLibraryIsClean) {
  if (suite::sanitized_build()) GTEST_SKIP() << "valgrind cannot run sanitized programs";
  suite::TempDir dir;
  std::filesystem::create_directory(dir.file("spool"));
  suite::write_file(dir.file("opted-in"), "");
  suite::write_file(dir.file("vexa.conf"), "spool_dir = " + dir.file("spool") +
                                               "\nopt_in_file = " + dir.file("opted-in") + "\n");
  const std::vector<std::string> env{std::string("LD_LIBRARY_PATH=") + VEXA_REAL_DIR};
  expect_clean({"-f", dir.file("vexa.conf"), "-o", "-c", "a/b/c", "-e", id, "-p", "body"}, env, "",
               0);
  // Not opted in any more: the send is refused.
  std::filesystem::remove(dir.file("opted-in"));
  expect_clean({"-f", dir.file("vexa.conf"), "-c", "a/b/c"}, env, "body", 1);
}

}  // namespace
