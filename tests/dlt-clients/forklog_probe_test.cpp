// forklog-probe against a private daemon: which messages reach the log, with
// which ids, texts and process ids, and the exit statuses of the parent and
// of the child it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "private_log.h"
#include "log_view.h"
#include "process.h"

namespace dltfork {
namespace {

const std::string first_text = "First message before fork";
const std::string parent_text = "Parent's first message after fork, pid: ";
const std::string child_prefix = "Child's";
const std::string child_first_text = "Child's first message after fork, pid: ";
const std::string child_second_text = "Child's second message after fork, pid: ";
const std::string demo_text = "you should see this message";

std::string getenv_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

std::string logsend_dir() {
  const std::string path = LOGSEND_DEMO;
  return path.substr(0, path.rfind('/'));
}

// A pid as libdlt prints a signed 32-bit argument after a string argument.
std::string with_pid(const std::string& text, pid_t pid) {
  return text + " " + std::to_string(pid);
}

std::string whole_log(const std::vector<suite::LogMessage>& all) {
  std::string text = "the log:\n";
  for (const auto& m : all) text += m.raw_line + "\n";
  return text;
}

Seen first_message(pid_t parent) {
  return {"PRNT", "CTXP", "warn", first_text, parent};
}
Seen parent_message(pid_t parent) {
  return {"PRNT", "CTXP", "warn", with_pid(parent_text, parent), parent};
}
Seen demo_message(pid_t child) {
  return {"LSND", "LSCX", "info", demo_text, child};
}

class ForklogProbe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(daemon_.ok()); }

  // The daemon's settings, the build's logsend-demo first on PATH, then
  // `extra` overriding any of them.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> e = daemon_.client_env();
    e.push_back("PATH=" + logsend_dir() + ":" + getenv_or("PATH", "/usr/bin:/bin"));
    for (const std::string& x : extra) {
      const std::string name = x.substr(0, x.find('=') + 1);
      std::erase_if(e, [&](const std::string& y) { return y.rfind(name, 0) == 0; });
      e.push_back(x);
    }
    return e;
  }

  suite::RunResult probe(const std::vector<std::string>& extra_env = {},
                         const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {FORKLOG_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    suite::RunOptions opts;
    opts.env = env(extra_env);
    opts.collect_orphans = true;
    suite::RunResult run = suite::run(argv, opts);
    EXPECT_FALSE(run.timed_out) << run.err;
    EXPECT_EQ(run.signal, 0);
    return run;
  }

  // The parent and its one child both ended, by exit, with these statuses.
  static void expect_statuses(const suite::RunResult& run, int parent, int child) {
    EXPECT_EQ(run.status, parent);
    ASSERT_EQ(run.orphans.size(), 1u);
    EXPECT_NE(run.orphans[0].pid, run.pid);
    EXPECT_EQ(run.orphans[0].signal, 0);
    EXPECT_EQ(run.orphans[0].status, child);
  }

  // What libdlt does in a forked child with the inherited registration and
  // with the child's own is the library's business, so a child's message may
  // arrive or not. One that arrives has its shape: its text with the child's
  // pid, at warning level, from the child's process; the first under the
  // inherited ids, the second under the child's own. Returns the others.
  static std::vector<Seen> without_child_messages(const std::vector<Seen>& seen, pid_t child) {
    std::vector<Seen> rest;
    for (const Seen& s : seen) {
      if (s.text.rfind(child_prefix, 0) != 0 && s.apid != "CHLD") {
        rest.push_back(s);
        continue;
      }
      const Seen first{"PRNT", "CTXP", "warn", with_pid(child_first_text, child), child};
      const Seen second{"CHLD", "CTXC", "warn", with_pid(child_second_text, child), child};
      EXPECT_EQ(s, s.text.rfind(child_first_text, 0) == 0 ? first : second);
    }
    return rest;
  }

  void expect_normal_run(const suite::RunResult& run) {
    expect_statuses(run, 0, 0);
    EXPECT_EQ(run.out, "");
    if (run.orphans.size() != 1) return;
    const pid_t parent = run.pid, child = run.orphans[0].pid;
    const auto all = log_with(daemon_, {unregistered("PRNT"), unregistered("LSND")});
    const std::vector<Seen> seen = client_messages(all);
    SCOPED_TRACE(whole_log(all) + "probe's standard error:\n" + run.err);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), first_message(parent));
    EXPECT_EQ(sorted(without_child_messages(seen, child)),
              sorted({first_message(parent), parent_message(parent), demo_message(child)}));
  }

  suite::PrivateLog daemon_;
};

TEST_F(ForklogProbe, NormalRunLogsParentMessagesAndChildBecomesLogsendDemo) {
  expect_normal_run(probe());
}

struct Arguments {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Arguments& c, std::ostream* os) {
  *os << c.name;
}

class ForklogProbeArguments : public ForklogProbe,
                              public ::testing::WithParamInterface<Arguments> {};

TEST_P(ForklogProbeArguments, ChangeNothing) {
  expect_normal_run(probe({}, GetParam().args));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForklogProbeArguments,
    ::testing::Values(Arguments{"ShortHelp", {"-h"}}, Arguments{"LongHelp", {"--help"}},
                      Arguments{"LogsendDemoLike", {"-n", "5", "other text"}},
                      Arguments{"EmptyAndDashes", {"", "-", "--"}},
                      Arguments{"UnknownAndLong", {"-x", "--bogus=1", std::string(4096, 'a')}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExecFailure {
  const char* name;
  bool place_unrunnable_copy;  // a logsend-demo without execute permission
  int child_status;
};

void PrintTo(const ExecFailure& c, std::ostream* os) {
  *os << c.name;
}

class ForklogProbeExecFailure : public ForklogProbe,
                                public ::testing::WithParamInterface<ExecFailure> {};

TEST_P(ForklogProbeExecFailure, ChildReturnsErrnoWhileParentSucceeds) {
  suite::TempDir bin;
  if (GetParam().place_unrunnable_copy) {
    suite::write_file(bin.file("logsend-demo"), suite::read_file(LOGSEND_DEMO));
    ASSERT_EQ(chmod(bin.file("logsend-demo").c_str(), 0644), 0);
  }
  const suite::RunResult run = probe({"PATH=" + bin.path()});
  expect_statuses(run, 0, GetParam().child_status);
  EXPECT_EQ(run.out, "");
  if (run.orphans.size() != 1) return;
  const auto all = log_with(daemon_, {unregistered("PRNT")});
  EXPECT_EQ(without_child_messages(client_messages(all), run.orphans[0].pid),
            (std::vector<Seen>{first_message(run.pid), parent_message(run.pid)}));
}

INSTANTIATE_TEST_SUITE_P(Table, ForklogProbeExecFailure,
                         ::testing::Values(ExecFailure{"NotOnPath", false, ENOENT},
                                           ExecFailure{"NotExecutable", true, EACCES}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForklogProbe, FailingForkReturns255AfterTheFirstMessageOnly) {
  const suite::RunResult run =
      probe({"LD_PRELOAD=" FORK_FAILS_LIB,
             // The preloaded library comes before the sanitizer runtime.
             suite::env_appended("ASAN_OPTIONS", "verify_asan_link_order=0", ':')});
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.orphans.empty());
  EXPECT_EQ(run.out, "");
  // libdlt's exit handler unregisters the application.
  EXPECT_EQ(client_messages(log_with(daemon_, {unregistered("PRNT")})),
            std::vector<Seen>{first_message(run.pid)});
}

// A stand-in logsend-demo that records its process id and arguments and
// ends with status 7: the child hands over exactly the arguments of the
// program it becomes, and that program's status becomes the child's.
TEST_F(ForklogProbe, ChildExecsLogsendDemoFromPathWithItsArgumentList) {
  suite::TempDir bin;
  const std::string record = bin.file("record");
  suite::write_file(bin.file("logsend-demo"),
                    "#!/bin/sh\n"
                    "{ echo \"$$\"; for a in \"$@\"; do echo \"[$a]\"; done; } > '" +
                        record + "'\nexit 7\n");
  ASSERT_EQ(chmod(bin.file("logsend-demo").c_str(), 0755), 0);
  const suite::RunResult run = probe({"PATH=" + bin.path() + ":/usr/bin:/bin"});
  expect_statuses(run, 0, 7);
  if (run.orphans.size() != 1) return;
  EXPECT_EQ(suite::read_file(record),
            std::to_string(run.orphans[0].pid) + "\n[-n 1]\n[you should see this message]\n");
}

struct Threshold {
  const char* name;
  const char* initial_levels;  // DLT_INITIAL_LOG_LEVEL
  bool demo_logs;              // logsend-demo's own context still takes info
};

void PrintTo(const Threshold& c, std::ostream* os) {
  *os << c.initial_levels;
}

class ForklogProbeThreshold : public ForklogProbe,
                              public ::testing::WithParamInterface<Threshold> {};

TEST_P(ForklogProbeThreshold, BelowWarningsBuildsNoMessageAndKeepsStatuses) {
  const suite::RunResult run =
      probe({std::string("DLT_INITIAL_LOG_LEVEL=") + GetParam().initial_levels});
  expect_statuses(run, 0, 0);
  EXPECT_EQ(run.out, "");
  if (run.orphans.size() != 1) return;
  std::vector<Seen> expected;
  if (GetParam().demo_logs) expected.push_back(demo_message(run.orphans[0].pid));
  const auto all = log_with(daemon_, {unregistered("PRNT"), unregistered("LSND")});
  EXPECT_EQ(without_child_messages(client_messages(all), run.orphans[0].pid), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ForklogProbeThreshold,
                         ::testing::Values(Threshold{"ProbeContextAtError", "PRNT:CTXP:2", true},
                                           Threshold{"ProbeContextOff", "PRNT:CTXP:0", true},
                                           Threshold{"EveryContextAtError", "::2", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dltfork
