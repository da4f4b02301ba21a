// The DLT clients when their log goes away: the daemon killed or stopped in
// the middle of a file transfer, and no daemon at all. Each program must end,
// with the status its own rules give; how long the library holds it up is
// reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dlt_harness.h"
#include "file_transfer_log.h"
#include "process.h"

namespace {

using namespace std::chrono;

constexpr char kTransferFailed[] =
    "File couldn't be transferred. Please check the dlt log messages.\n";
// Far beyond the library's flush wait at exit (about ten seconds).
constexpr seconds kBound(120);

void write_random_file(const std::string& path, size_t bytes) {
  std::mt19937_64 rng(bytes);
  std::string data(bytes, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  suite::write_file(path, data);
}

// A transfer whose file never reached the daemon: filexfer-demo ends with
// its failure line on standard error and status 1.
void expect_transfer_failed(const suite::RunResult& r) {
  ASSERT_FALSE(r.timed_out) << "did not end within " << kBound.count() << " s";
  ASSERT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(kTransferFailed), std::string::npos) << r.err;
}

void note(const std::string& what, const suite::RunResult& r) {
  std::cout << what << ": status " << r.status << " after " << r.elapsed.count() << " ms\n";
}

// Starts a transfer of `bytes` with `timeout_ms` between packages, stops the
// daemon once `logged_before_kill` bytes have reached the log and returns
// how the program ended.
suite::RunResult transfer_with_daemon_killed(size_t bytes, const std::string& timeout_ms,
                                             long logged_before_kill) {
  dlttest::PrivateDaemon daemon;
  EXPECT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("payload.bin");
  write_random_file(file, bytes);

  suite::RunOptions opts;
  opts.env = daemon.client_env();
  const long before = daemon.recorded_bytes();
  suite::Started child = suite::start({FILEXFER_DEMO, "-t", timeout_ms, file}, opts);
  const auto limit = steady_clock::now() + seconds(60);
  while (daemon.recorded_bytes() < before + logged_before_kill && steady_clock::now() < limit)
    std::this_thread::sleep_for(milliseconds(10));
  const long at_kill = daemon.recorded_bytes() - before;
  const auto killed_at = steady_clock::now();
  daemon.stop_daemon();

  const suite::RunResult r = suite::finish(child, kBound);
  const auto after_kill = duration_cast<milliseconds>(steady_clock::now() - killed_at).count();
  std::cout << "daemon stopped after " << at_kill << " of " << bytes
            << " bytes had been logged; filexfer-demo ended " << after_kill
            << " ms later with status " << r.status << (r.timed_out ? " (timed out)" : "") << "\n";
  EXPECT_GE(at_kill, logged_before_kill) << "the transfer never got going";
  EXPECT_LT(at_kill, static_cast<long>(bytes)) << "the transfer was over before the kill";
  return r;
}

// The rest of the file fits libdlt's buffer: the library reports the
// transfer as done, yet the packages it holds can no longer be delivered.
TEST(DltDaemonKilled, TransferThatFitsTheLibraryBufferFails) {
  expect_transfer_failed(transfer_with_daemon_killed(200000, "20", 50000));
}

// The rest does not fit: libdlt waits for room in its buffer without limit.
TEST(DltDaemonKilled, TransferLargerThanTheLibraryBufferFails) {
  expect_transfer_failed(transfer_with_daemon_killed(8 << 20, "1", 512 << 10));
}

// A daemon that stops reading for a while but comes back gets the whole
// file: a pause shorter than filexfer-demo's patience is no failure.
TEST(DltDaemonPaused, TransferGoesOnWhenTheDaemonReadsAgain) {
  dlttest::PrivateDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("paused.bin");
  write_random_file(file, 2 << 20);

  suite::RunOptions opts;
  opts.env = daemon.client_env();
  const long before = daemon.recorded_bytes();
  suite::Started child = suite::start({FILEXFER_DEMO, "-t", "0", file}, opts);
  const auto limit = steady_clock::now() + seconds(60);
  while (daemon.recorded_bytes() < before + (256 << 10) && steady_clock::now() < limit)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(kill(daemon.daemon_pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(seconds(4));
  const long during_pause = daemon.recorded_bytes();
  ASSERT_EQ(kill(daemon.daemon_pid(), SIGCONT), 0);

  const suite::RunResult r = suite::finish(child, kBound);
  note("filexfer-demo, 2 MiB file, daemon stopped for 4 s", r);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(kTransferFailed), std::string::npos) << r.err;
  EXPECT_LT(during_pause - before, 2L << 20) << "the transfer was over before the pause";

  EXPECT_TRUE(dlttest::arrived_whole(dlttest::transfer_of(daemon.messages(), file),
                                     suite::read_file(file)));
}

TEST(DltNoDaemon, EveryClientEndsWithItsOwnStatus) {
  suite::TempDir pipes;  // DLT_PIPE_DIR without a daemon's FIFO in it
  suite::TempDir dir;
  const std::string small = dir.file("small.bin");
  write_random_file(small, 10000);
  const std::string logsend_dir =
      std::string(LOGSEND_DEMO).substr(0, std::string(LOGSEND_DEMO).rfind('/'));

  suite::RunOptions opts;
  opts.env = {"DLT_PIPE_DIR=" + pipes.path(), "PATH=" + logsend_dir + ":/usr/bin:/bin"};
  opts.timeout = kBound;

  const suite::RunResult xfer = suite::run({FILEXFER_DEMO, small}, opts);
  note("filexfer-demo, 10000-byte file", xfer);
  expect_transfer_failed(xfer);

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
  };
  const std::vector<Case> cases = {
      {"initfree-probe 1", {INITFREE_PROBE, "1"}, 0},
      {"logsend-demo -n 1", {LOGSEND_DEMO, "-n", "1", "no daemon"}, 0},
      // The parent's status; its child runs logsend-demo, whose end the
      // captured pipes wait for as well.
      {"forklog-probe", {FORKLOG_PROBE}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const suite::RunResult r = suite::run(c.argv, opts);
    note(c.name, r);
    ASSERT_FALSE(r.timed_out) << "did not end within " << kBound.count() << " s";
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
  }
}

// No daemon and a file larger than libdlt's buffer (a few hundred KiB):
// the library would wait for room in it forever.
TEST(DltNoDaemon, LargeFileTransferFails) {
  suite::TempDir pipes;
  suite::TempDir dir;
  const std::string big = dir.file("big.bin");
  write_random_file(big, 1 << 20);
  suite::RunOptions opts;
  opts.env = {"DLT_PIPE_DIR=" + pipes.path()};
  opts.timeout = kBound;
  const suite::RunResult r = suite::run({FILEXFER_DEMO, big}, opts);
  note("filexfer-demo, 1 MiB file", r);
  expect_transfer_failed(r);
}

}  // namespace
