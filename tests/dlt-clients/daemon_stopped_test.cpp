// The DLT clients against a daemon that stops reading (SIGSTOP: its FIFO
// stays open, nobody reads it), before a run or in the middle of one, or
// that a client may not write to. A client that claims delivery ends with
// status 1 within 12 s, whatever it sends, keeps its file, says why as the
// system sees it, and leaves no FIFO of its own behind; the others end in
// the same time with the status their own rules give. A program that
// cannot watch its own FIFO for the daemon's answers waits just as long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "private_log.h"
#include "file_transfer_log.h"
#include "process.h"

namespace {

using namespace std::chrono;

const std::string transfer_failed =
    "File couldn't be transferred. Please check the dlt log messages.\n";
const std::string not_delivered = "logsend-demo: messages not delivered: ";
// The promise: a run ends at most this long after its start or after the
// daemon stopped reading.
constexpr milliseconds promised(12000);
constexpr seconds hung(120);

std::string random_bytes(size_t n) {
  std::mt19937_64 rng(n);
  std::string data(n, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  return data;
}

std::string stopped_cause(const suite::PrivateLog& daemon, const char* what) {
  return "the dlt-daemon reading " + daemon.dir() + "/dlt " + what + " for 10 s\n";
}

// The runs go side by side, each finished on a thread of its own, so that
// every elapsed time is the run's own.
std::vector<suite::RunResult> run_side_by_side(const std::vector<std::vector<std::string>>& argvs,
                                               const suite::RunOptions& opts) {
  std::vector<suite::Started> started;
  for (const auto& argv : argvs) started.push_back(suite::start(argv, opts));
  std::vector<suite::RunResult> results(argvs.size());
  std::vector<std::thread> finishing;
  for (size_t i = 0; i < started.size(); ++i)
    finishing.emplace_back([&, i] { results[i] = suite::finish(started[i], hung); });
  for (auto& t : finishing) t.join();
  return results;
}

// libdlt's own notes (that it cannot open the daemon's FIFO) may come first.
::testing::AssertionResult ends_with(const std::string& text, const std::string& end) {
  if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" does not end with \"" << end << "\"";
}

bool empty_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_empty(path, ec) && !ec;
}

// Stopped before the run starts: nothing the clients send is read.
TEST(DltDaemonStopped, EveryClientEndsInTimeAndClaimsNothing) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string small = dir.file("small.bin"), big = dir.file("big.bin");
  const std::string small_data = random_bytes(10000), big_data = random_bytes(3 << 20);
  suite::write_file(small, small_data);
  suite::write_file(big, big_data);
  const std::string logsend_dir =
      std::string(LOGSEND_DEMO).substr(0, std::string(LOGSEND_DEMO).rfind('/'));
  const std::string long_text(1000, 'y');

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
    std::string err;  // "" for any
  };
  const Case cases[] = {
      {"filexfer-demo -d, 10 kB",
       {FILEXFER_DEMO, "-a", "SMAL", "-d", small},
       1,
       transfer_failed + stopped_cause(daemon, "did not answer")},
      {"filexfer-demo -d, 3 MiB",
       {FILEXFER_DEMO, "-a", "BIG", "-d", big},
       1,
       transfer_failed + stopped_cause(daemon, "did not answer")},
      {"logsend-demo -n 1",
       {LOGSEND_DEMO, "-a", "ONE", "one"},
       1,
       not_delivered + stopped_cause(daemon, "did not answer")},
      {"logsend-demo -n 200, 1000 bytes",
       {LOGSEND_DEMO, "-a", "MANY", "-n", "200", long_text},
       1,
       not_delivered + stopped_cause(daemon, "took nothing")},
      // The parent's status; its child becomes logsend-demo, whose end the
      // captured pipes wait for as well.
      {"forklog-probe", {FORKLOG_PROBE}, 0, ""},
      {"initfree-probe 1", {INITFREE_PROBE, "1"}, 0, ""},
  };
  std::vector<std::vector<std::string>> argvs;
  for (const Case& c : cases) argvs.push_back(c.argv);
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  opts.env.push_back("PATH=" + logsend_dir + ":/usr/bin:/bin");

  ASSERT_EQ(kill(daemon.daemon_pid(), SIGSTOP), 0);
  const std::vector<suite::RunResult> results = run_side_by_side(argvs, opts);
  ASSERT_EQ(kill(daemon.daemon_pid(), SIGCONT), 0);

  for (size_t i = 0; i < results.size(); ++i) {
    const Case& c = cases[i];
    const suite::RunResult& r = results[i];
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(r.timed_out) << "did not end within " << hung.count() << " s";
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_LE(r.elapsed, promised);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_TRUE(empty_dir(daemon.dir() + "/dltpipes")) << "a client's FIFO was left behind";
  // Neither file went, and whatever the daemon reads now cannot make
  // their runs' status 1 wrong.
  EXPECT_TRUE(suite::file_exists(small));
  EXPECT_TRUE(suite::file_exists(big));
}

// Stopped, then killed a second later, before it read anything.
TEST(DltDaemonStopped, KilledLaterTheFileStaysAndNothingIsLogged) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("stays.bin");
  const std::string content = random_bytes(10000);
  suite::write_file(file, content);
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  ASSERT_EQ(kill(daemon.daemon_pid(), SIGSTOP), 0);
  suite::Started child = suite::start({FILEXFER_DEMO, "-a", "KILD", "-d", file}, opts);
  std::this_thread::sleep_for(seconds(1));
  ASSERT_EQ(kill(daemon.daemon_pid(), SIGKILL), 0);
  const suite::RunResult r = suite::finish(child, hung);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LE(r.elapsed, promised);
  EXPECT_EQ(r.err.rfind(transfer_failed + "cannot open " + daemon.dir() + "/dlt: ", 0), 0u)
      << r.err;
  EXPECT_TRUE(suite::file_exists(file));
  const auto log = daemon.messages(milliseconds(300));
  EXPECT_EQ(suite::transfer_of(log, file).start, nullptr);
}

// Stopped in the middle of a transfer, once `logged` bytes have reached the
// log: the rest fits the daemon's FIFO, fits libdlt's buffer, or does not
// fit (libdlt then waits for room without end). Killed after the run.
TEST(DltDaemonStopped, MidTransferEveryLengthEndsInTimeAndKeepsTheFile) {
  struct Case {
    const char* name;
    size_t bytes;
    const char* pause_ms;
    long logged;
  };
  const Case cases[] = {
      {"10 kB paced at 200 ms, rest in the FIFO", 10000, "200", 2500},
      {"200 kB, rest in libdlt's buffer", 200000, "20", 50000},
      {"8 MiB, no room left", 8 << 20, "1", 512 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    suite::PrivateLog daemon;
    ASSERT_TRUE(daemon.ok());
    suite::TempDir dir;
    const std::string file = dir.file("payload.bin");
    const std::string content = random_bytes(c.bytes);
    suite::write_file(file, content);
    suite::RunOptions opts;
    opts.env = daemon.client_env();
    const long before = daemon.recorded_bytes();
    suite::Started child = suite::start({FILEXFER_DEMO, "-t", c.pause_ms, "-d", file}, opts);
    const auto limit = steady_clock::now() + seconds(60);
    while (daemon.recorded_bytes() < before + c.logged && steady_clock::now() < limit)
      std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(kill(daemon.daemon_pid(), SIGSTOP), 0);
    const auto stopped_at = steady_clock::now();
    const long at_stop = daemon.recorded_bytes() - before;
    const suite::RunResult r = suite::finish(child, hung);
    const auto after_stop = duration_cast<milliseconds>(steady_clock::now() - stopped_at);
    ASSERT_EQ(kill(daemon.daemon_pid(), SIGKILL), 0);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LE(after_stop, promised);
    EXPECT_LT(at_stop, static_cast<long>(c.bytes)) << "the transfer was over before the stop";
    EXPECT_TRUE(r.err == transfer_failed + stopped_cause(daemon, "took nothing") ||
                r.err == transfer_failed + stopped_cause(daemon, "did not answer"))
        << r.err;
    EXPECT_TRUE(empty_dir(daemon.dir() + "/dltpipes")) << "the client's FIFO was left behind";
    const bool kept = suite::file_exists(file);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(suite::promise_kept(
        r.status, kept, suite::transfer_of(daemon.messages(milliseconds(300)), file), content));
  }
}

// A user who may not write to the daemon's FIFO is told so, in the
// system's words, although the daemon runs.
TEST(DltDaemonDenied, TheCauseIsTheSystemsError) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("mine.txt");
  suite::write_file(file, "not for the daemon\n");
  // Everything but the daemon's FIFO is open to the other user.
  ASSERT_EQ(chmod(daemon.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const std::string denied = "cannot open " + daemon.dir() + "/dlt: Permission denied\n";
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups"};
  std::vector<std::string> xfer = as_nobody, logsend = as_nobody;
  xfer.insert(xfer.end(), {FILEXFER_DEMO, file});
  logsend.insert(logsend.end(), {LOGSEND_DEMO, "denied"});
  suite::RunOptions opts;
  opts.env = daemon.client_env();
  const std::vector<suite::RunResult> r = run_side_by_side({xfer, logsend}, opts);
  for (const auto& run : r) {
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_LE(run.elapsed, promised);
  }
  EXPECT_TRUE(ends_with(r[0].err, transfer_failed + denied));
  EXPECT_TRUE(ends_with(r[1].err, not_delivered + denied));
}

// libdlt's rule for the place of the client's FIFO, which the program
// removes itself when it ends without libdlt's exit handler: DLT_PIPE_DIR
// unset means /tmp, set but empty means the root directory. No daemon
// listens at either place (a row is skipped when one does).
TEST(DltPipeDir, TheFifoIsFoundWhereLibdltMadeIt) {
  struct Case {
    const char* name;
    bool set;
    std::string daemon_fifo, client_dir;
  };
  const Case cases[] = {{"unset", false, "/tmp/dlt", "/tmp/dltpipes"},
                        {"set but empty", true, "/dlt", "/dltpipes"}};
  suite::TempDir dir;
  const std::string file = dir.file("nowhere.txt");
  suite::write_file(file, "no daemon\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (suite::file_exists(c.daemon_fifo)) {
      ADD_FAILURE() << c.daemon_fifo << " exists: a daemon may be listening there";
      continue;
    }
    const bool dir_existed = suite::file_exists(c.client_dir);
    suite::RunOptions opts;
    opts.env = {"DLT_LOG_MODE=3"};
    if (c.set) opts.env.push_back("DLT_PIPE_DIR=");
    if (!c.set) opts.unset_env = {"DLT_PIPE_DIR"};
    suite::Started child = suite::start({FILEXFER_DEMO, "-d", file}, opts);
    const std::string fifo = c.client_dir + "/dlt" + std::to_string(child.pid);
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
      struct stat st;
      seen = lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
      if (!seen) std::this_thread::sleep_for(milliseconds(2));
    }
    const suite::RunResult r = suite::finish(child, hung);
    EXPECT_TRUE(seen) << "libdlt made no FIFO at " << fifo;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ends_with(r.err, transfer_failed + "cannot open " + c.daemon_fifo +
                                     ": No such file or directory (is dlt-daemon running, with "
                                     "the same DLT_PIPE_DIR?)\n"));
    EXPECT_FALSE(suite::file_exists(fifo)) << "left behind";
    EXPECT_TRUE(suite::file_exists(file));
    unlink(fifo.c_str());
    if (!dir_existed) rmdir(c.client_dir.c_str());
  }
}

// The program cannot watch its own FIFO: it learns of the daemon's answers
// from libdlt's callback alone, on libdlt's next look at the FIFO. When
// libdlt does not look (injection messages off), no answer is ever known:
// the wait keeps its whole bound before the run fails, never less.
TEST(DltFifoUnwatched, TheCallbackAloneDecidesAndTheWaitKeepsItsBound) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("unwatched.txt");
  suite::write_file(file, "unwatched\n");
  // Side by side under ids of their own: the daemon keeps one
  // registration per application id.
  const std::vector<std::vector<std::string>> argvs = {{FILEXFER_DEMO, "-a", "UNWF", file},
                                                       {LOGSEND_DEMO, "-a", "UNWL", "unwatched"}};
  const char* why[] = {"filexfer-demo", "logsend-demo"};
  const std::string no_answer = stopped_cause(daemon, "did not answer");
  for (const bool injection_off : {false, true}) {
    SCOPED_TRACE(injection_off ? "injection off" : "libdlt reads its FIFO");
    suite::RunOptions opts;
    opts.env = daemon.client_env();
    opts.env.push_back("LD_PRELOAD=" FIFO_UNWATCHED_LIB);
    if (injection_off) opts.env.push_back("DLT_DISABLE_INJECTION_MSG_AT_USER=1");
    const std::vector<suite::RunResult> results = run_side_by_side(argvs, opts);
    for (size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(why[i]);
      const suite::RunResult& r = results[i];
      ASSERT_FALSE(r.timed_out);
      EXPECT_LE(r.elapsed, promised);
      if (!injection_off) {
        EXPECT_EQ(r.status, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_GE(r.elapsed, milliseconds(10000)) << "the wait ended before its bound";
      EXPECT_TRUE(ends_with(r.err, no_answer));
    }
  }
}

}  // namespace
