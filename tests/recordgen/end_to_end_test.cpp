// Against the real libvexa, with a private configuration and spool.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

using namespace recordgen;

namespace {

// Runs the program against the real library, with a configuration file and a spool directory made
// fresh in a temporary directory for each test, then reads back what landed in the spool. Spool
// builds that setup but creates the opt-in file only when opt_in_now is called. Its run method
// puts the program path and "-f" with the configuration ahead of the test's own arguments. The
// tests compare the echoed record with the spooled one, check that a standard input body is cut to
// 8191 bytes, and check the refusals for a run that has not opted in and for a bad or absent
// configuration.
const std::string id = "00112233445566778899aabbccddeeff";

struct Spool {
  suite::TempDir dir;
  // Members are initialised in declaration order, so dir must come first: config, spool and opt_in
  // are all paths inside it.
  std::string config = dir.file("vexa.conf");
  std::string spool = dir.file("spool");
  std::string opt_in = dir.file("opted-in");

  Spool() {
    std::filesystem::create_directory(spool);
    // The configuration names the spool and the opt-in file by absolute path, but the opt-in file
    // does not exist until opt_in_now is called.
    suite::write_file(config, "spool_dir = " + spool + "\nopt_in_file = " + opt_in + "\n");
  }
  // The file's presence is what counts as opting in, so it is written empty.
  void opt_in_now() { suite::write_file(opt_in, ""); }

  // Records in the spool; names starting with a dot are unfinished.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    // directory_iterator gives no particular order, which is harmless here because every test
    // expects at most one record.
    for (const auto& e : std::filesystem::directory_iterator(spool))
      if (e.path().filename().string()[0] != '.') out.push_back(suite::read_file(e.path()));
    return out;
  }

  suite::RunResult run(std::vector<std::string> args, const std::string& input = "") const {
    // Each test's own arguments follow "-f config", so every run uses this private configuration.
    std::vector<std::string> argv{program(), "-f", config};
    argv.insert(argv.end(), args.begin(), args.end());
    suite::RunOptions opts;
    opts.stdin_data = input;
    // The real library's directory is put on the search path, so its libvexa.so.4 is found.
    opts.env = {std::string("LD_LIBRARY_PATH=") + VEXA_REAL_DIR};
    return suite::run(argv, opts);
  }
};

// The echoed record and the posted one are built separately, so only the
// creation time may differ between them. The echo adds a line end after the
// body, which the spooled record does not have.
void expect_same_record(const std::string& echoed, const std::string& spooled) {
  // Adding a line end to the spooled text makes both texts end the same way before they are split,
  // so equal records give equal line counts.
  std::vector<std::string> a = suite::lines(echoed), b = suite::lines(spooled + "\n");
  ASSERT_EQ(a.size(), b.size()) << echoed << "\n---\n" << spooled;
  for (size_t i = 0; i < a.size(); ++i) {
    // rfind with start position 0 can only match at index 0, so this is a prefix test.
    if (a[i].rfind("creation_time:", 0) == 0) {
      // Only the creation time's value may differ: the spooled line at the same index must still
      // be a creation_time line.
      EXPECT_EQ(b[i].rfind("creation_time:", 0), 0u) << b[i];
      continue;
    }
    EXPECT_EQ(a[i], b[i]) << "line " << i;
  }
}

TEST(RecordGenEndToEnd, EchoedRecordIsTheOneInTheSpool) {
  Spool s;
  s.opt_in_now();
  const std::string body = "first line\nsecond line";
  // "-o" requests the echo on standard output, and the record is also posted to the spool; the
  // checks below tie -c, -s, -R and -e to their header lines.
  suite::RunResult r =
      s.run({"-o", "-c", "app/crash/segv", "-s", "3", "-R", "2", "-e", id, "-p", body});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> records = s.records();
  ASSERT_EQ(records.size(), 1u);
  const std::string& spooled = records[0];
  // The spooled record is the 15 header lines and the body; the echo adds a
  // line end after the body.
  ASSERT_GE(r.out.size(), 1u);
  EXPECT_EQ(r.out.back(), '\n');
  expect_same_record(r.out, spooled);
  EXPECT_NE(spooled.find("classification: app/crash/segv\n"), std::string::npos) << spooled;
  EXPECT_NE(spooled.find("severity: 3\n"), std::string::npos) << spooled;
  EXPECT_NE(spooled.find("payload_format_version: 2\n"), std::string::npos) << spooled;
  EXPECT_NE(spooled.find("event_id: " + id + "\n"), std::string::npos) << spooled;
  ASSERT_GE(spooled.size(), body.size());
  EXPECT_EQ(spooled.substr(spooled.size() - body.size()), body);
  // The 15 header lines plus the two body lines make 17 lines once the final line end is added.
  EXPECT_EQ(suite::lines(spooled + "\n").size(), 15u + 2u);
}

TEST(RecordGenEndToEnd, StandardInputBodyIsCutTo8191Bytes) {
  Spool s;
  s.opt_in_now();
  std::string input;
  // 10000 bytes cycling from a to z, which is well past the 8191 bytes that are kept.
  for (int i = 0; i < 10000; ++i) input += static_cast<char>('a' + i % 26);
  suite::RunResult r = s.run({"-c", "a/b/c"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> records = s.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_GE(records[0].size(), 8191u);
  // The body is the last part of the record, so its final 8191 bytes must be the first 8191 bytes
  // of the input.
  EXPECT_EQ(records[0].substr(records[0].size() - 8191), input.substr(0, 8191));
  // The input's first 8192 bytes appear nowhere in the record, which shows that byte number 8192
  // was dropped.
  EXPECT_EQ(records[0].find(input.substr(0, 8192)), std::string::npos);
}

TEST(RecordGenEndToEnd, WithoutOptInNothingIsSpooled) {
  Spool s;
  // opt_in_now is never called: the post fails with status 1, yet the echo requested by "-o" still
  // reaches standard output.
  suite::RunResult r = s.run({"-o", "-c", "a/b/c", "-p", "body"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Unable to send record. Make sure to opt-in to telemetry first 'vexactl opt-in'\n");
  EXPECT_NE(r.out.find("classification: a/b/c\n"), std::string::npos) << r.out;
  EXPECT_TRUE(s.records().empty());

  // "-n" skips the post, so the run succeeds with no message even though the run is still not
  // opted in.
  suite::RunResult quiet = s.run({"-n", "-c", "a/b/c", "-p", "body"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(s.records().empty());
}

TEST(RecordGenEndToEnd, RefusedConfigurationFile) {
  Spool s;
  // A relative spool_dir makes the configuration invalid, so the run fails before anything is
  // printed on standard output.
  suite::write_file(s.config, "spool_dir = relative/path\n");
  suite::RunResult r = s.run({"-c", "a/b/c", "-p", "body"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Configuration file path not valid\n");

  // suite::run is called directly because Spool::run always passes s.config, and this run needs
  // "-f" to name a file that was never written.
  suite::RunResult missing =
      suite::run({program(), "-f", s.dir.file("absent.conf"), "-c", "a/b/c", "-p", "body"},
                 {.env = {std::string("LD_LIBRARY_PATH=") + VEXA_REAL_DIR}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Configuration file path not valid\n");
}

}  // namespace
