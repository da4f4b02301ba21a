// The DLT clients stay until dlt-daemon has answered their context
// registrations (their own and the acknowledging one at the end), and no
// longer: the answer is seen as soon as the daemon has written it, even
// when libdlt never reads it or reads it before the program starts to wait.
// Waiting for a late answer costs next to no processor time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "daemon_behind.h"
#include "private_log.h"
#include "file_transfer_log.h"
#include "log_view.h"
#include "process.h"

namespace {

using namespace std::chrono;

// Far below the programs' limit for a wait (10 s), far above a run that
// does not wait for nothing, even on a loaded machine.
constexpr milliseconds prompt{2500};
// Longer than libdlt's receiving thread takes to read the answer.
constexpr milliseconds registration_pause{700};

const std::string injection_off = "DLT_DISABLE_INJECTION_MSG_AT_USER=1";
const std::string paused = "LD_PRELOAD=" REGISTRATION_PAUSE_LIB;

struct Case {
  const char* name;
  bool file_transfer;             // filexfer-demo, or else logsend-demo
  std::vector<std::string> args;  // before the file or the text
  std::vector<std::string> env;
  const char* apid;       // under which the data arrives
  milliseconds added{0};  // by the preloaded pauses
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DaemonAnswer : public ::testing::TestWithParam<Case> {};

TEST_P(DaemonAnswer, ProgramEndsPromptlyWithItsDataInTheLog) {
  const Case& c = GetParam();
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("answer.txt");
  const std::string content = "one small file\n";
  suite::write_file(file, content);

  std::vector<std::string> argv = {c.file_transfer ? FILEXFER_DEMO : LOGSEND_DEMO};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.push_back(c.file_transfer ? file : "answered");
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  opts.env.insert(opts.env.end(), c.env.begin(), c.env.end());
  opts.env.push_back("REGISTRATION_PAUSE_MS=" + std::to_string(registration_pause.count()));
  // A preloaded library comes before the sanitizer runtime.
  opts.env.push_back(suite::env_appended("ASAN_OPTIONS", "verify_asan_link_order=0", ':'));

  const auto start = steady_clock::now();
  const suite::RunResult r = suite::run(argv, opts);
  const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(took, prompt + c.added);

  const auto log = dltfork::log_with(daemon, {dltfork::unregistered(c.apid)});
  if (c.file_transfer) {
    EXPECT_TRUE(suite::arrived_whole(suite::transfer_of(log, file), content));
  } else {
    const auto seen = dltfork::client_messages(log);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].apid, c.apid);
    EXPECT_EQ(seen[0].text, "answered");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DaemonAnswer,
    ::testing::Values(
        // libdlt never reads its FIFO: the answers stay there unread.
        Case{"FilexferInjectionOff", true, {"-a", "INJ"}, {injection_off}, "INJ"},
        Case{"LogsendInjectionOff", false, {"-a", "INJ"}, {injection_off}, "INJ"},
        // libdlt has read each answer before the program could look for it:
        // after its own registration and after the acknowledging one.
        Case{"FilexferAnswerReadEarly",
             true,
             {"-a", "EARL"},
             {paused},
             "EARL",
             2 * registration_pause},
        Case{"LogsendAnswerReadEarly",
             false,
             {"-a", "EARL"},
             {paused},
             "EARL",
             2 * registration_pause},
        // The program's own context is called like the acknowledging one.
        Case{"FilexferContextCalledAck", true, {"-a", "SAME", "-c", "ACK"}, {}, "SAME"},
        Case{"LogsendContextCalledAck", false, {"-a", "SAME", "-c", "ACK"}, {}, "SAME"}),
    [](const auto& info) { return std::string(info.param.name); });

// The daemon falls behind for 3 s while libdlt does not read its FIFO, so
// that what the daemon wrote before stays there beside the awaited answer.
// The wait blocks or backs off instead of looking again and again: the
// whole run, start-up included, takes a few percent of a processor at most.
TEST(DaemonAnswerLate, WaitingCostsLittleProcessorTime) {
  constexpr milliseconds behind{3000};
  constexpr double most_cpu_share = 0.05;
  suite::TempDir dir;
  const std::string file = dir.file("late.txt");
  suite::write_file(file, "late\n");
  struct Program {
    const char* name;
    std::vector<std::string> args;
  };
  const Program programs[] = {{FILEXFER_DEMO, {"-a", "LATE", file}},
                              {LOGSEND_DEMO, {"-a", "LATE", "late"}}};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    suite::PrivateLog daemon;
    ASSERT_TRUE(daemon.ok());
    // bash reports its child's processor time with `times`.
    std::vector<std::string> argv = {
        "/bin/bash", "-c", injection_off + " \"$0\" \"$@\"; s=$?; times; exit $s", p.name};
    argv.insert(argv.end(), p.args.begin(), p.args.end());
    const suite::RunResult r = suite::run_with_daemon_behind(daemon, argv, behind);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.elapsed, behind - milliseconds(500)) << "the daemon was not behind";
    const std::vector<std::string> lines = suite::lines(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    double user = 0, sys = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "%*dm%lfs %*dm%lfs", &user, &sys), 2)
        << lines.back();
    EXPECT_LE(user + sys, most_cpu_share * static_cast<double>(r.elapsed.count()) / 1000)
        << "processor time " << user + sys << " s over " << r.elapsed.count() << " ms";
  }
}

}  // namespace
