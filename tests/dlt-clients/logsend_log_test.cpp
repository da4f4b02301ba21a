// logsend-demo on its own against a private daemon: the count, text and ids
// that arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "daemon_behind.h"
#include "private_log.h"
#include "log_view.h"
#include "process.h"

namespace dltfork {
namespace {

struct Sending {
  const char* name;
  std::vector<std::string> args;
  std::string initial_levels;  // DLT_INITIAL_LOG_LEVEL, "" for none
  std::string apid, ctid, text;
  size_t count;
};

void PrintTo(const Sending& c, std::ostream* os) {
  *os << c.name;
}

class LogsendDemoLog : public ::testing::TestWithParam<Sending> {};

TEST_P(LogsendDemoLog, SendsTextCountTimesUnderItsIds) {
  const Sending& c = GetParam();
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  if (!c.initial_levels.empty()) opts.env.push_back("DLT_INITIAL_LOG_LEVEL=" + c.initial_levels);
  std::vector<std::string> argv = {LOGSEND_DEMO};
  argv.insert(argv.end(), c.args.begin(), c.args.end());

  const suite::RunResult r = suite::run(argv, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  const std::vector<Seen> seen = client_messages(log_with(daemon, {unregistered(c.apid)}));
  ASSERT_EQ(seen.size(), c.count);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.apid, c.apid);
    EXPECT_EQ(s.ctid, c.ctid);
    EXPECT_EQ(s.level, "info");
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.session_id, seen.front().session_id);
    EXPECT_GT(s.session_id, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogsendDemoLog,
    ::testing::Values(
        Sending{"Defaults", {"hello"}, "", "LSND", "LSCX", "hello", 1},
        Sending{"CountOption", {"-n", "3", "three times"}, "", "LSND", "LSCX", "three times", 3},
        Sending{"CountInOneArgument", {"-n 2", "twice"}, "", "LSND", "LSCX", "twice", 2},
        Sending{"ManyMessages", {"-n", "200", "burst"}, "", "LSND", "LSCX", "burst", 200},
        Sending{"OwnIds", {"-a", "AB_1", "-c", "x9", "-n", "2", "ids"}, "", "AB_1", "x9", "ids", 2},
        Sending{"EmptyText", {""}, "", "LSND", "LSCX", "", 1},
        Sending{
            "ThresholdBelowInfo", {"-n", "3", "filtered"}, "LSND:LSCX:3", "LSND", "LSCX", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The daemon falls behind between the application's and the context's
// registration and catches up only after a short client could have ended.
// dlt-daemon then finds the client's FIFO without a reader when it answers
// the context registration, and drops the rest of what the client sent.
// logsend-demo stays until the daemon has answered, so nothing is lost.
TEST(LogsendDemoSlowDaemon, MessageArrivesWhenTheDaemonCatchesUpLate) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  const suite::RunResult r = suite::run_with_daemon_behind(
      daemon, {LOGSEND_DEMO, "-a", "SLOW", "late daemon"}, std::chrono::seconds(2));
  EXPECT_EQ(r.status, 0) << r.err;

  const std::vector<Seen> seen = client_messages(log_with(daemon, {unregistered("SLOW")}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].apid, "SLOW");
  EXPECT_EQ(seen[0].text, "late daemon");
}

// A burst that outruns the daemon: libdlt keeps what the daemon's FIFO
// cannot take in a buffer of its own (and says "pipe full"), and refuses
// messages once that buffer is full too. Neither may cost a message or
// send one twice: all arrive, in the order sent.
TEST(LogsendDemoBurst, TenThousandLongMessagesArriveOnceEachInOrder) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  std::string text;
  while (text.size() < 1024) text += "0123456789abcdef";
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  opts.timeout = std::chrono::milliseconds(240000);
  const suite::RunResult r = suite::run({LOGSEND_DEMO, "-a", "BRST", "-n", "10000", text}, opts);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;

  const auto log = log_with(daemon, {unregistered("BRST")}, std::chrono::seconds(120));
  std::vector<const suite::LogMessage*> burst;
  for (const auto& m : log)
    if (m.apid == "BRST" && m.type == "log") burst.push_back(&m);
  ASSERT_EQ(burst.size(), 10000u);
  // The context's message counter (one byte, counting every message built,
  // refused ones too) goes forward by a little from each to the next.
  long last_counter = -1;
  for (size_t i = 0; i < burst.size(); ++i) {
    ASSERT_EQ(burst[i]->text, text) << i;
    ASSERT_EQ(burst[i]->session_id, burst[0]->session_id) << i;
    const std::vector<std::string> w = suite::words(burst[i]->raw_line);
    ASSERT_GT(w.size(), 4u);
    const long counter = std::stol(w[4]);
    if (last_counter >= 0) {
      const long step = (counter - last_counter + 256) % 256;
      ASSERT_GE(step, 1) << "message " << i << " repeats the one before";
      ASSERT_LE(step, 16) << "message " << i << " out of order";
    }
    last_counter = counter;
  }
}

}  // namespace
}  // namespace dltfork
