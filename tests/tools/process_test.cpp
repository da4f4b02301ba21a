// The process runner that every other test stands on: what the child gets
// (input, closed streams, limits, environment) and what comes back (output,
// status, signal, timeout, the orphans it left behind).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.h"

namespace {

using namespace std::chrono_literals;

constexpr char shell[] = "/bin/sh";

// One row of the run table: the script given to /bin/sh -c, the options, and the expected outcome.
// The status is compared only when the expected signal is 0, so rows for a child killed by a
// signal carry a status that is never checked.
struct ChildCase {
  const char* name;
  const char* script;
  suite::RunOptions opts;
  int status;
  int signal;
  const char* out;
  const char* err;
};

// Applies a setter to default options, so a table row can set only the fields it needs. Only a
// lambda without captures converts to this function pointer.
suite::RunOptions with(void (*set)(suite::RunOptions&)) {
  suite::RunOptions opts;
  set(opts);
  return opts;
}

TEST(SuiteRun, GivesTheChildWhatTheOptionsSayAndReportsHowItEnded) {
  suite::TempDir dir;
  const std::string big = dir.file("big");
  const std::vector<ChildCase> cases = {
      {"input fed, both outputs kept apart, status passed on", "cat; echo to-err >&2; exit 3",
       with([](suite::RunOptions& o) { o.stdin_data = "fed\n"; }), 3, 0, "fed\n", "to-err\n"},
      {"no input is an empty, open standard input",
       "cat; [ -e /proc/$$/fd/0 ] && echo open >&2",
       {},
       0,
       0,
       "",
       "open\n"},
      {"standard input closed", "[ -e /proc/$$/fd/0 ] || echo closed >&2",
       with([](suite::RunOptions& o) { o.stdin_closed = true; }), 0, 0, "", "closed\n"},
      {"standard output closed", "[ -e /proc/$$/fd/1 ] || echo closed >&2",
       with([](suite::RunOptions& o) { o.stdout_closed = true; }), 0, 0, "", "closed\n"},
      {"environment added to, overridden and cut", "echo \"$SUITE_A|$SUITE_B|${HOME-unset}\"",
       with([](suite::RunOptions& o) {
         o.env = {"SUITE_A=added", "SUITE_B=second"};
         // With HOME removed, the script's ${HOME-unset} expands to its default, which gives the
         // "unset" at the end of the expected line.
         o.unset_env = {"HOME"};
       }),
       0, 0, "added|second|unset\n", ""},
      {"file-size limit with SIGXFSZ ignored: the write fails",
       "ulimit -f; head -c 8192 /dev/zero > \"$BIG\" 2>/dev/null; echo $? >&2",
       with([](suite::RunOptions& o) {
         // The shell's ulimit -f reports 512-byte blocks, so 4096 bytes prints "8". head then
         // writes 8192 bytes, past the limit; with SIGXFSZ ignored the write fails instead of
         // killing, and head's exit status 1 goes to stderr.
         o.file_size_limit = 4096;
         o.ignore_sigxfsz = true;
       }),
       0, 0, "8\n", "1\n"},
      {"file-size limit: the write kills", "exec head -c 8192 /dev/zero > \"$BIG\"",
       with([](suite::RunOptions& o) { o.file_size_limit = 4096; }), 0, SIGXFSZ, "", ""},
      {"killed by a signal", "kill -TERM $$", {}, -1, SIGTERM, "", ""},
      {"standard error joined to standard output", "echo out; echo err >&2",
       with([](suite::RunOptions& o) { o.stderr_to_stdout = true; }), 0, 0, "out\nerr\n", ""},
  };
  // Taken by value because the table is const and each row gets BIG added to its own environment
  // copy.
  for (ChildCase c : cases) {
    SCOPED_TRACE(c.name);
    c.opts.env.push_back("BIG=" + big);
    const suite::RunResult r = suite::run({shell, "-c", c.script}, c.opts);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, c.signal);
    // A child ended by a signal has no exit status worth comparing.
    if (c.signal == 0) {
      EXPECT_EQ(r.status, c.status);
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.orphans.empty());
  }
}

TEST(SuiteRun, OutputCanGoToAFile) {
  suite::TempDir dir;
  suite::RunOptions opts;
  opts.stdout_path = dir.file("out");
  const suite::RunResult r = suite::run({shell, "-c", "echo to-file"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(suite::read_file(dir.file("out")), "to-file\n");
}

TEST(SuiteRun, AProgramThatDoesNotEndIsKilledAtTheTimeout) {
  suite::RunOptions opts;
  opts.timeout = 300ms;
  // exec makes sleep itself the child, so the SIGKILL at the timeout lands on the process that
  // never ends. The 10s bound is well under the 30s sleep.
  const suite::RunResult r = suite::run({shell, "-c", "exec sleep 30"}, opts);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_LT(r.elapsed, 10s);
}

TEST(SuiteRun, OrphansAreCollectedAfterTheProgram) {
  suite::RunOptions opts;
  opts.collect_orphans = true;
  // The background job outlives the shell that started it.
  const suite::RunResult r =
      suite::run({shell, "-c", "(sleep 0.3; exit 7) & echo started; exit 2"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "started\n");
  ASSERT_EQ(r.orphans.size(), 1u);
  EXPECT_NE(r.orphans[0].pid, r.pid);
  EXPECT_EQ(r.orphans[0].status, 7);
  EXPECT_EQ(r.orphans[0].signal, 0);
}

TEST(SuiteRun, AtTheTimeoutTheOrphansAreKilledToo) {
  suite::RunOptions opts;
  opts.collect_orphans = true;
  opts.timeout = 500ms;
  // The shell exits at once, yet timed_out must be true: the wait for orphans shares the timeout,
  // and the sleeping orphan is killed when it runs out.
  const suite::RunResult r = suite::run({shell, "-c", "sleep 30 & exit 0"}, opts);
  EXPECT_TRUE(r.timed_out);
  EXPECT_LT(r.elapsed, 10s);
}

TEST(SuiteEnvironment, ExtraEntriesReplaceOursAndUnsetOnesGo) {
  // environment_with starts from this process's own environment, so the inputs are set here with
  // setenv.
  setenv("SUITE_ENV_KEEP", "kept", 1);
  setenv("SUITE_ENV_SWAP", "old", 1);
  setenv("SUITE_ENV_DROP", "x", 1);
  const std::vector<std::string> env =
      suite::environment_with({"SUITE_ENV_SWAP=new"}, {"SUITE_ENV_DROP"});
  auto count = [&](const std::string& prefix) {
    size_t n = 0;
    // rfind(prefix, 0) == 0 is a prefix test. One SUITE_ENV_SWAP entry, holding "new", shows the
    // extra entry replaced the old one rather than being added beside it.
    for (const auto& e : env) n += e.rfind(prefix, 0) == 0;
    return n;
  };
  EXPECT_EQ(count("SUITE_ENV_KEEP=kept"), 1u);
  EXPECT_EQ(count("SUITE_ENV_SWAP="), 1u);
  EXPECT_EQ(count("SUITE_ENV_SWAP=new"), 1u);
  EXPECT_EQ(count("SUITE_ENV_DROP="), 0u);
}

}  // namespace
