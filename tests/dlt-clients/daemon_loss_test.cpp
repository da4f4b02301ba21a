// The DLT clients when their log goes away: the daemon killed in the middle
// of a file transfer or paused for a while, and no daemon at all. Each
// program must end with the status its own rules give, within the time it
// promises: ten seconds in which no daemon takes anything or answers, and
// two more for the rest.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "private_log.h"
#include "file_transfer_log.h"
#include "process.h"

namespace {

using namespace std::chrono;

constexpr char transfer_failed[] =
    "File couldn't be transferred. Please check the dlt log messages.\n";
// What the programs promise: they end at most this long after the start of
// a run without a daemon, or after the daemon's death.
constexpr milliseconds promised(12000);

// The cause line when the daemon's FIFO is missing or has no reader.
std::string no_daemon_cause(const std::string& pipe_dir) {
  return "cannot open " + pipe_dir + "/dlt: No such file or directory (is dlt-daemon running, " +
         "with the same DLT_PIPE_DIR?)\n";
}
std::string dead_daemon_cause(const std::string& pipe_dir) {
  return "cannot open " + pipe_dir + "/dlt: ";
}
// When a run is killed as hung: far beyond any wait of program or library.
constexpr seconds hung(120);

void write_random_file(const std::string& path, size_t bytes) {
  std::mt19937_64 rng(bytes);
  std::string data(bytes, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  suite::write_file(path, data);
}

// A transfer whose file never reached the daemon: filexfer-demo ends with
// its failure line and the line that names the cause (it begins with
// `cause`) on standard error, and status 1.
void expect_transfer_failed(const suite::RunResult& r, const std::string& cause) {
  ASSERT_FALSE(r.timed_out) << "did not end within " << hung.count() << " s";
  ASSERT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(std::string(transfer_failed) + cause), std::string::npos) << r.err;
}

// Starts a transfer of `bytes` with `timeout_ms` between packages and -d,
// kills the daemon once `logged_before_kill` bytes have reached the log and
// checks how the program ended: within the promised time after the
// daemon's death, with status 1, its file kept and its FIFO gone.
void expect_failure_when_daemon_killed(size_t bytes, const std::string& timeout_ms,
                                       long logged_before_kill) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  suite::TempDir dir;
  const std::string file = dir.file("payload.bin");
  write_random_file(file, bytes);

  suite::RunOptions opts;
  opts.env = daemon.client_env();
  const long before = daemon.recorded_bytes();
  suite::Started child = suite::start({FILEXFER_DEMO, "-t", timeout_ms, "-d", file}, opts);
  const auto limit = steady_clock::now() + seconds(60);
  while (daemon.recorded_bytes() < before + logged_before_kill && steady_clock::now() < limit)
    std::this_thread::sleep_for(milliseconds(10));
  const long at_kill = daemon.recorded_bytes() - before;
  const auto killed_at = steady_clock::now();
  daemon.stop_daemon();

  const suite::RunResult r = suite::finish(child, hung);
  const auto after_kill = duration_cast<milliseconds>(steady_clock::now() - killed_at);
  EXPECT_LE(after_kill, promised) << "daemon stopped after " << at_kill << " of " << bytes
                                  << " bytes had been logged";
  EXPECT_GE(at_kill, logged_before_kill) << "the transfer never got going";
  EXPECT_LT(at_kill, static_cast<long>(bytes)) << "the transfer was over before the kill";
  expect_transfer_failed(r, dead_daemon_cause(daemon.dir()));
  EXPECT_TRUE(suite::file_exists(file)) << "deleted although it never arrived";
  EXPECT_FALSE(suite::file_exists(daemon.dir() + "/dltpipes/dlt" + std::to_string(r.pid)))
      << "the client's FIFO was left behind";
}

// The rest of the file fits libdlt's buffer: the library reports the
// transfer as done, yet the packages it holds can no longer be delivered.
TEST(DltDaemonKilled, TransferThatFitsTheLibraryBufferFails) {
  expect_failure_when_daemon_killed(200000, "20", 50000);
}

// The rest does not fit: libdlt waits for room in its buffer without limit.
TEST(DltDaemonKilled, TransferLargerThanTheLibraryBufferFails) {
  expect_failure_when_daemon_killed(8 << 20, "1", 512 << 10);
}

// A daemon that stops reading for a while but comes back gets the whole
// file: a pause shorter than filexfer-demo's patience is no failure.
TEST(DltDaemonPaused, TransferGoesOnWhenTheDaemonReadsAgain) {
  suite::PrivateLog daemon;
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

  const suite::RunResult r = suite::finish(child, hung);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(transfer_failed), std::string::npos) << r.err;
  EXPECT_LT(during_pause - before, 2L << 20) << "the transfer was over before the pause";

  EXPECT_TRUE(suite::arrived_whole(
      suite::transfer_of(daemon.messages_with({"Unregistered ApID 'FLTR'"}, seconds(30)), file),
      suite::read_file(file)));
}

// Without a daemon nothing arrives: the file given with -d stays where it
// is, and logsend-demo says that its messages were lost.
TEST(DltNoDaemon, EveryClientEndsWithItsOwnStatus) {
  suite::TempDir pipes;  // DLT_PIPE_DIR without a daemon's FIFO in it
  suite::TempDir dir;
  const std::string small = dir.file("small.bin");
  write_random_file(small, 10000);
  const std::string logsend_dir =
      std::string(LOGSEND_DEMO).substr(0, std::string(LOGSEND_DEMO).rfind('/'));

  suite::RunOptions opts;
  opts.env = {"DLT_PIPE_DIR=" + pipes.path(), "PATH=" + logsend_dir + ":/usr/bin:/bin"};
  opts.timeout = hung;

  const suite::RunResult xfer = suite::run({FILEXFER_DEMO, "-d", small}, opts);
  expect_transfer_failed(xfer, no_daemon_cause(pipes.path()));
  EXPECT_LE(xfer.elapsed, promised);
  EXPECT_TRUE(suite::file_exists(small)) << "deleted although it never arrived";

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
    std::string err;  // the program's own standard error, "" for any
    milliseconds bound;
  };
  const std::vector<Case> cases = {
      {"initfree-probe 1", {INITFREE_PROBE, "1"}, 0, "", promised},
      {"logsend-demo -n 1",
       {LOGSEND_DEMO, "-n", "1", "no daemon"},
       1,
       "logsend-demo: messages not delivered: " + no_daemon_cause(pipes.path()),
       promised},
      // The parent's status; its child runs logsend-demo, whose end the
      // captured pipes wait for as well. The parent itself gets no say in
      // libdlt's wait at exit: two pauses and libdlt's ten seconds.
      {"forklog-probe", {FORKLOG_PROBE}, 0, "", milliseconds(12000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const suite::RunResult r = suite::run(c.argv, opts);
    ASSERT_FALSE(r.timed_out) << "did not end within " << hung.count() << " s";
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_LE(r.elapsed, c.bound);
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

// No daemon and a file larger than libdlt's buffer (a few hundred KiB):
// no daemon answers the registration, so the file is never handed over.
// What the program printed before it gave up still reaches a redirected
// standard output.
TEST(DltNoDaemon, LargeFileTransferFailsAndKeepsItsOutput) {
  suite::TempDir pipes;
  suite::TempDir dir;
  const std::string big = dir.file("big.bin");
  write_random_file(big, 1 << 20);
  suite::RunOptions opts;
  // libdlt's own notes to standard error: they would flush standard output.
  opts.env = {"DLT_PIPE_DIR=" + pipes.path(), "DLT_LOG_MODE=3"};
  opts.stdout_path = dir.file("out.txt");
  const suite::RunResult r = suite::run({FILEXFER_DEMO, "-h", big}, opts);
  expect_transfer_failed(r, no_daemon_cause(pipes.path()));
  EXPECT_LE(r.elapsed, promised);
  const std::string usage_start = "Usage: filexfer-demo [options] absolute-path-to-file\n";
  EXPECT_EQ(suite::read_file(opts.stdout_path).substr(0, usage_start.size()), usage_start);
}

}  // namespace
