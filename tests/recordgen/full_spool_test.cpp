// vexa-record-gen posting into a spool that runs out of room: on a full file
// system or under a file-size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "record_file.h"
#include "small_fs.h"

namespace {

constexpr size_t fs_bytes = 64 * 1024;
constexpr char event_id[] = "0123456789abcdef0123456789abcdef";

// 8000 bytes: more than one page, so that a page of room lets the record
// file start and then fail part-way.
std::string big_payload() {
  std::string body;
  for (int line = 0; body.size() < 8000; ++line)
    body += "payload line " + std::to_string(line) + "\n";
  body.resize(8000);
  return body;
}

struct SpoolCase {
  const char* name;
  bool on_small_fs;  // spool on a 64 KiB tmpfs filled up to free_bytes
  size_t free_bytes;
  rlim_t file_size_limit;
};

void PrintTo(const SpoolCase& c, std::ostream* os) {
  *os << c.name;
}

class FullSpool : public testing::TestWithParam<SpoolCase> {};

TEST_P(FullSpool, PostFailsWithNoPartialRecordAndWorksOnceThereIsRoom) {
  const SpoolCase& c = GetParam();
  suite::TempDir dir;
  std::string spool = dir.file("spool");
  std::unique_ptr<suite::SmallFs> fs;
  if (c.on_small_fs) {
    ASSERT_EQ(mkdir(dir.file("fs").c_str(), 0700), 0);
    fs = std::make_unique<suite::SmallFs>(dir.file("fs"), fs_bytes);
    if (!fs->ok())
      GTEST_SKIP() << "no tmpfs can be mounted here (" << fs->error()
                   << "); the file-size limit cases cover a full spool";
    spool = dir.file("fs/spool");
  }
  ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
  if (fs) {
    ASSERT_TRUE(fs->fill(c.free_bytes));
  }
  const suite::SpoolSetup setup = suite::make_spool_setup(dir.path(), spool);
  const std::vector<std::string> post = {
      RECORDGEN, "-f", setup.config, "-c", "fault/full/spool", "-e", event_id, "-p", big_payload()};

  suite::RunOptions opts;
  opts.env = {"LD_LIBRARY_PATH=" VEXA_LIB_DIR};
  opts.file_size_limit = c.file_size_limit;
  opts.ignore_sigxfsz = true;
  const suite::RunResult failed = suite::run(post, opts);
  ASSERT_FALSE(failed.timed_out);
  EXPECT_EQ(failed.signal, 0) << failed.err;
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(suite::entries_of(spool), std::vector<std::string>{})
      << "a failed post left something in the spool";

  // With room again the same post goes through, whole.
  if (fs) fs->drain();
  opts.file_size_limit = RLIM_INFINITY;
  const suite::RunResult ok = suite::run(post, opts);
  ASSERT_EQ(ok.status, 0) << ok.err;
  const auto names = suite::entries_of(spool);
  ASSERT_EQ(names.size(), 1u);
  suite::SpoolRecord record;
  ASSERT_TRUE(suite::parse_record(suite::read_file(spool + "/" + names[0]), &record));
  EXPECT_EQ(record.values[suite::header_event_id], event_id);
  EXPECT_EQ(record.body, big_payload());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullSpool,
    testing::Values(SpoolCase{"tmpfs_with_no_room", true, 0, RLIM_INFINITY},
                    SpoolCase{"tmpfs_with_one_page_of_room", true, 4096, RLIM_INFINITY},
                    SpoolCase{"file_size_limit_0", false, 0, 0},
                    SpoolCase{"file_size_limit_4096", false, 0, 4096}),
    [](const testing::TestParamInfo<SpoolCase>& info) { return std::string(info.param.name); });

}  // namespace
