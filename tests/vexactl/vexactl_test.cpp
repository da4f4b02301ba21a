// vexactl end to end: every command, and its refusals.
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
