// The DLT clients stay until dlt-daemon has answered their context
// registration, and no longer: the answer is seen as soon as the daemon has
// written it, even when libdlt never reads it or reads it before the
// program starts to wait, and there is no wait where no answer can come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "private_log.h"
#include "file_transfer_log.h"
#include "log_view.h"
#include "process.h"

namespace {

using namespace std::chrono;

// Far below the programs' limit for the wait (5 s), far above a run that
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
  bool arrives;           // whether the data reaches the log
  milliseconds added{0};  // by the preloaded pause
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
    const suite::Transfer t = suite::transfer_of(log, file);
    if (c.arrives) {
      EXPECT_TRUE(suite::arrived_whole(t, content));
    }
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
        // libdlt never reads its FIFO: the answer stays there unread.
        Case{"FilexferInjectionOff", true, {"-a", "INJ"}, {injection_off}, "INJ", true},
        Case{"LogsendInjectionOff", false, {"-a", "INJ"}, {injection_off}, "INJ", true},
        // libdlt has read the answer before the program could look for it.
        Case{"FilexferAnswerReadEarly",
             true,
             {"-a", "EARL"},
             {paused},
             "EARL",
             true,
             registration_pause},
        Case{"LogsendAnswerReadEarly",
             false,
             {"-a", "EARL"},
             {paused},
             "EARL",
             true,
             registration_pause},
        // The context's registration is refused: no answer will come.
        Case{"FilexferContextRefused", true, {"-a", "NOCX", "-c", ""}, {}, "NOCX", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
