// orva-edid writing to a full device, a full file system, past a file-size
// limit and to a closed standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "small_fs.h"

namespace {

using std::chrono::seconds;

// Size of the tmpfs mounted for the full-file-system test: 64 KiB.
constexpr size_t fs_bytes = 64 * 1024;

std::string write_error(int err) {
  return std::string("write error: ") + strerror(err) + "\n";
}

// Caps each run at 30 seconds so that a write loop that never ends fails the test instead of
// hanging it. opts is taken by value so the caller's copy keeps no timeout.
suite::RunResult run_bounded(const std::vector<std::string>& argv, suite::RunOptions opts = {}) {
  opts.timeout = seconds(30);
  return suite::run(argv, opts);
}

void expect_write_failure(const suite::RunResult& r, int err) {
  ASSERT_FALSE(r.timed_out);
  // The signal check matters for the size-limit case. There SIGXFSZ is ignored, so write must
  // return EFBIG for the program to report instead of killing it.
  EXPECT_EQ(r.signal, 0) << "orva-edid died from a signal: " << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, write_error(err));
  EXPECT_EQ(r.out, "");
}

TEST(OrvaEdidOutput, FailedWritesEndWithStatusOneAndAMessage) {
  suite::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    suite::RunOptions opts;
    int err;
  };
  suite::RunOptions to_full, closed, limited;
  to_full.stdout_path = "/dev/full";
  closed.stdout_closed = true;
  // 100 bytes is below the 256-byte blob, so the write passes the limit.
  limited.file_size_limit = 100;
  limited.ignore_sigxfsz = true;
  const std::vector<Case> cases = {
      {"-o /dev/full", {"-o", "/dev/full"}, {}, ENOSPC},
      {"standard output on /dev/full", {}, to_full, ENOSPC},
      {"standard output closed", {}, closed, EBADF},
      {"file beyond a 100-byte size limit", {"-o", dir.file("limited.bin")}, limited, EFBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {ORVA_EDID, "-n", "Fault", "-s", "42"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    expect_write_failure(run_bounded(argv, c.opts), c.err);
  }
}

TEST(OrvaEdidOutput, FileOnAFullFileSystemEndsWithStatusOneAndAMessage) {
  suite::TempDir dir;
  // The mount point must exist before SmallFs mounts on it.
  ASSERT_EQ(mkdir(dir.file("fs").c_str(), 0700), 0);
  suite::SmallFs fs(dir.file("fs"), fs_bytes);
  if (!fs.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << fs.error();
  // The file system is left full so that the blob's write fails with ENOSPC.
  ASSERT_TRUE(fs.fill(0));
  expect_write_failure(run_bounded({ORVA_EDID, "-o", dir.file("fs/blob.bin")}), ENOSPC);

  // The same command succeeds once there is room: the failure was the disk.
  fs.drain();
  // After drain() the identical command writes all 256 bytes, which shows ENOSPC came from the
  // full disk.
  const suite::RunResult ok = run_bounded({ORVA_EDID, "-o", dir.file("fs/blob.bin")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(suite::read_file(dir.file("fs/blob.bin")).size(), 256u);
}

}  // namespace
