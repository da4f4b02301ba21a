// vexactl end to end: every command, and its refusals.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "vexa_fixture.h"

namespace {

using vexa_test::build;
using vexa_test::RecordPtr;
using vexa_test::Sandbox;

suite::RunResult ctl(const Sandbox& s, std::vector<std::string> args) {
  std::vector<std::string> argv = {VEXACTL, "-f", s.config()};
  argv.insert(argv.end(), args.begin(), args.end());
  return suite::run(argv);
}

// One line on standard error, nothing on standard output, status 1.
void expect_refusal(const suite::RunResult& r, const std::string& part) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("vexactl: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

// What status prints for a sandbox whose configuration file is in use.
std::string status_of(const Sandbox& s, bool opted_in, size_t records,
                      const char* can_post = nullptr) {
  return std::string("opted in: ") + (opted_in ? "yes" : "no") + "\nspool directory: " + s.spool() +
         "\nrecords: " + std::to_string(records) +
         "\nunparsable records: 0\nconfiguration file: " + s.config() + "\ncan post: " +
         (can_post   ? can_post
          : opted_in ? "yes"
                     : "no (not opted in)") +
         "\nstale temporary files: 0\n";
}

// The text itself is checked in tests/help_texts_test.cpp; both spellings
// print it.
TEST(LibvexaCtl, Help) {
  const std::string help = suite::read_file(VEXACTL_HELP);
  ASSERT_FALSE(help.empty());
  for (const char* opt : {"--help", "-h"}) {
    auto r = suite::run({VEXACTL, opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.err, "");
  }
}

TEST(LibvexaCtl, OptInOptOutAndStatus) {
  Sandbox s;
  auto r = ctl(s, {"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, status_of(s, false, 0));

  r = ctl(s, {"opt-in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(suite::file_exists(s.opt_in()));
  EXPECT_EQ(ctl(s, {"opt-in"}).status, 0);  // again: still opted in
  EXPECT_EQ(ctl(s, {"status"}).out.rfind("opted in: yes\n", 0), 0u);

  // The library sees the same state.
  s.use();
  RecordPtr rec = build(1, "a/b/c", "x");
  EXPECT_EQ(vx_send_record(rec.get()), 0);
  EXPECT_EQ(ctl(s, {"status"}).out, status_of(s, true, 1));

  r = ctl(s, {"opt-out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(suite::file_exists(s.opt_in()));
  EXPECT_EQ(ctl(s, {"opt-out"}).status, 0);  // already out
  EXPECT_EQ(vx_send_record(rec.get()), -111);
  EXPECT_EQ(ctl(s, {"status"}).out.rfind("opted in: no\n", 0), 0u);
}

TEST(LibvexaCtl, ListAndShow) {
  Sandbox s;
  s.use();
  s.opt_in_now();
  EXPECT_EQ(ctl(s, {"list"}).out, "");  // no spool directory yet

  RecordPtr a = build(1, "power/battery/low", "first body");
  RecordPtr b = build(4, "disk space/full/root", "second\nbody\n");
  ASSERT_EQ(vx_send_record(a.get()), 0);
  ASSERT_EQ(vx_send_record(b.get()), 0);
  // Neither temporary files, directories nor links are records.
  suite::write_file(s.spool() + "/.vexa-1-1.tmp", "partial");
  mkdir((s.spool() + "/subdir").c_str(), 0700);
  ASSERT_EQ(symlink(s.config().c_str(), (s.spool() + "/link").c_str()), 0);

  auto names = vexa_test::visible(s.spool());
  names.erase(std::remove(names.begin(), names.end(), "subdir"), names.end());
  names.erase(std::remove(names.begin(), names.end(), "link"), names.end());
  ASSERT_EQ(names.size(), 2u);

  auto r = ctl(s, {"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto listed = suite::lines(r.out);
  ASSERT_EQ(listed.size(), 2u) << r.out;
  const vx_record* records[] = {a.get(), b.get()};
  const char* expected_tail[] = {"\tpower/battery/low\t1", "\tdisk space/full/root\t4"};
  for (size_t i = 0; i < 2; ++i) {
    // Names sort by send time, so a comes first.
    std::string created = std::string(records[i]->fields[5]).substr(15);
    created.pop_back();
    EXPECT_EQ(listed[i], names[i] + "\t" + created + expected_tail[i]);

    auto shown = ctl(s, {"show", names[i]});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, vexa_test::joined(records[i]));
  }
  EXPECT_EQ(ctl(s, {"status"}).out, status_of(s, true, 2));
}

TEST(LibvexaCtl, ShowOpensOnlyRecordsInsideTheSpool) {
  Sandbox s;
  s.use();
  s.opt_in_now();
  RecordPtr a = build(1, "a/b/c", "x");
  ASSERT_EQ(vx_send_record(a.get()), 0);
  suite::write_file(s.spool() + "/.vexa-1-1.tmp", "partial");
  suite::write_file(s.spool() + "/x.tmp", "partial");
  ASSERT_EQ(symlink(s.config().c_str(), (s.spool() + "/link").c_str()), 0);
  mkdir((s.spool() + "/subdir").c_str(), 0700);
  suite::write_file(s.spool() + "/subdir/inner", "secret");

  const struct {
    std::string name;
    const char* message;
  } cases[] = {
      {"../vexa.conf", "not a record name"},
      {s.config(), "not a record name"},
      {"/etc/passwd", "not a record name"},
      {".", "not a record name"},
      {"..", "not a record name"},
      {"", "not a record name"},
      {".vexa-1-1.tmp", "not a record name"},
      {"x.tmp", "not a record name"},
      {"subdir/inner", "not a record name"},
      {"bad\nname", "not a record name"},
      {"link", "not a record name"},
      {"subdir", "not a record name"},
      {"20240101T000000.000000000Z-0123456789abcdef0123456789abcdef-1-1", "not a record name"},
      {"20240101T000000.000000000Z-0123456789abcdef0123456789abcdef", "no record named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refusal(ctl(s, {"show", c.name}), c.message);
  }
}

TEST(LibvexaCtl, CommandLineAndConfigurationErrors) {
  Sandbox s;
  suite::TempDir dir;
  suite::write_file(dir.file("bad.conf"), "spool_dir = /x\nnonsense\n");
  const struct {
    std::vector<std::string> argv;
    const char* message;
  } cases[] = {
      {{VEXACTL}, "no command given"},
      {{VEXACTL, "-f", s.config()}, "no command given"},
      {{VEXACTL, "-f", s.config(), "frobnicate"}, "unknown command 'frobnicate'"},
      {{VEXACTL, "-f", s.config(), "list", "extra"}, "takes no argument"},
      {{VEXACTL, "-f", s.config(), "prune", "10M"}, "takes no argument"},
      {{VEXACTL, "-f", s.config(), "show"}, "needs one record name"},
      {{VEXACTL, "-f", s.config(), "show", "a", "b"}, "needs one record name"},
      {{VEXACTL, "-x", "status"}, "unrecognised option"},
      {{VEXACTL, "-f"}, "missing argument"},
      {{VEXACTL, "-f", dir.file("missing.conf"), "status"}, "No such file or directory"},
      {{VEXACTL, "-f", dir.path(), "status"}, "Is a directory"},
      {{VEXACTL, "-f", dir.file("bad.conf"), "status"}, "line 2 is not a valid setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    expect_refusal(suite::run(c.argv), c.message);
  }
}

TEST(LibvexaCtl, UnusableSpoolOrOptInPath) {
  suite::TempDir dir;
  suite::write_file(dir.file("file"), "x");
  suite::write_file(dir.file("conf"), "spool_dir = " + dir.file("file") +
                                          "\nopt_in_file = " + dir.file("file/opt-in") + "\n");
  std::vector<std::string> base = {VEXACTL, "-f", dir.file("conf")};
  auto with = [&](std::vector<std::string> more) {
    auto argv = base;
    argv.insert(argv.end(), more.begin(), more.end());
    return suite::run(argv);
  };
  expect_refusal(with({"list"}), "cannot read spool directory");
  expect_refusal(with({"opt-in"}), "cannot create");
  expect_refusal(with({"show", "20240101T000000.000000000Z-0123456789abcdef0123456789abcdef"}),
                 "cannot read spool directory");
}

// A record name whose time is seconds_ago before now; n, in the
// nanoseconds and the random part, keeps names of the same second apart.
std::string name_dated(long long seconds_ago, unsigned n) {
  const time_t t = time(nullptr) - seconds_ago;
  struct tm tm;
  gmtime_r(&t, &tm);
  char name[96];
  const size_t at = strftime(name, sizeof name, "%Y%m%dT%H%M%S", &tm);
  snprintf(name + at, sizeof name - at, ".%09uZ-%032x", n, n);
  return name;
}

// A private spool holding the given files, each of the given length and
// named after its age; the names, oldest first.
std::vector<std::string> spool_with(const Sandbox& s,
                                    const std::vector<std::pair<long long, size_t>>& files) {
  EXPECT_EQ(mkdir(s.spool().c_str(), 0700), 0);
  std::vector<std::string> names;
  for (size_t i = 0; i < files.size(); ++i) {
    names.push_back(name_dated(files[i].first, static_cast<unsigned>(i)));
    suite::write_file(s.spool() + "/" + names.back(), std::string(files[i].second, 'r'));
  }
  return names;
}

constexpr long long day = 86400;

// Which records prune takes under each setting of the two limits. Each
// record counts as whole 4 KiB blocks, at least one: here 4, 8, 4 and
// 4 KiB, 20 KiB together. A record exactly at a limit stays.
TEST(LibvexaCtl, PruneRemovesTheOldestRecordsUntilBothLimitsHold) {
  const std::vector<std::pair<long long, size_t>> files = {
      {40 * day, 0}, {3 * day, 4097}, {2 * day - 60, 4096}, {60, 1}};
  const struct {
    const char* what;
    std::string settings;
    std::vector<size_t> left;  // indexes into files
    const char* out;           // "" for the message about no limit
  } cases[] = {
      {"no limit set", "", {0, 1, 2, 3}, ""},
      {"size: the total exactly", "spool_max_size = 20K\n", {0, 1, 2, 3}, "nothing to prune\n"},
      {"size: one byte under the total",
       "spool_max_size = 20479\n",
       {1, 2, 3},
       "pruned 1 records (4096 bytes)\n"},
      {"size: what is left exactly at it",
       "spool_max_size = 16K\n",
       {1, 2, 3},
       "pruned 1 records (4096 bytes)\n"},
      {"size: a byte over one block counts two",
       "spool_max_size = 16383\n",
       {2, 3},
       "pruned 2 records (12288 bytes)\n"},
      {"size: zero", "spool_max_size = 0\n", {}, "pruned 4 records (20480 bytes)\n"},
      {"age: two days", "record_max_age = 2d\n", {2, 3}, "pruned 2 records (12288 bytes)\n"},
      {"age: in seconds", "record_max_age = 172800\n", {2, 3}, "pruned 2 records (12288 bytes)\n"},
      {"age: older than every record",
       "record_max_age = 41d\n",
       {0, 1, 2, 3},
       "nothing to prune\n"},
      {"age: beyond the epoch",
       "record_max_age = 18446744073709551615\n",
       {0, 1, 2, 3},
       "nothing to prune\n"},
      {"both: the size takes more",
       "record_max_age = 30d\nspool_max_size = 8K\n",
       {2, 3},
       "pruned 2 records (12288 bytes)\n"},
      {"both: the age takes more",
       "record_max_age = 1d\nspool_max_size = 16K\n",
       {3},
       "pruned 3 records (16384 bytes)\n"},
      {"both, both met",
       "record_max_age = 41d\nspool_max_size = 1G\n",
       {0, 1, 2, 3},
       "nothing to prune\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox s;
    const auto names = spool_with(s, files);
    suite::write_file(s.config(), suite::read_file(s.config()) + c.settings);
    auto r = ctl(s, {"prune"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, *c.out
                         ? std::string(c.out)
                         : "no limit to prune by: spool_max_size and record_max_age are unset in " +
                               s.config() + "\n");
    std::vector<std::string> left;
    for (size_t i : c.left) left.push_back(names[i]);
    EXPECT_EQ(vexa_test::visible(s.spool()), left);
    // The limits hold now: a second run finds nothing to do.
    if (*c.out) {
      EXPECT_EQ(ctl(s, {"prune"}).out, "nothing to prune\n");
    }
  }
}

// More records than prune sorts at once: it narrows down by name where the
// total crosses the size, over several passes, and must still keep exactly
// the newest records that fit. Half the names share one time and differ
// only in their random part; the rest are spread over months.
TEST(LibvexaCtl, PruneKeepsExactlyTheNewestThatFitInALargeSpool) {
  constexpr unsigned count = 10000;
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) {
    char name[96];
    const unsigned spread = i * 2654435761u;  // a scrambled order of creation
    if (i % 2)
      snprintf(name, sizeof name, "20240101T000000.000000000Z-%08x%024x", spread, i);
    else
      snprintf(name, sizeof name, "2024%02u%02uT%02u%02u%02u.%09uZ-%032x", 1 + spread % 12,
               1 + spread / 12 % 28, spread / 7 % 24, spread / 11 % 60, spread / 13 % 60,
               spread % 1000000000, i);
    names.push_back(name);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // The records from July on: a limit that falls exactly between two
  // months of names.
  const auto from_july = static_cast<unsigned>(
      sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), std::string("202407")));
  for (unsigned kept : {0u, 1u, 4095u, 4097u, from_july, count - 1, count}) {
    SCOPED_TRACE(kept);
    Sandbox s;
    ASSERT_EQ(mkdir(s.spool().c_str(), 0700), 0);
    for (const auto& n : names) suite::write_file(s.spool() + "/" + n, "");
    suite::write_file(s.config(), suite::read_file(s.config()) +
                                      "spool_max_size = " + std::to_string(kept * 4096ull) + "\n");
    auto r = ctl(s, {"prune"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kept == count ? "nothing to prune\n"
                                   : "pruned " + std::to_string(count - kept) + " records (" +
                                         std::to_string((count - kept) * 4096ull) + " bytes)\n");
    const auto left = vexa_test::visible(s.spool());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), sorted.end() - kept, sorted.end()) &&
                left.size() == kept)
        << left.size() << " left";
  }
}

}  // namespace
