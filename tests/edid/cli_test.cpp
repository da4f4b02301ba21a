// orva-edid run as a user runs it: options, messages, exit statuses, files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blob_util.h"
#include "process.h"

namespace {

const std::string program = ORVA_EDID;

// Checked byte for byte in tests/help_texts_test.cpp.
const std::string help = suite::read_file(ORVA_EDID_HELP);

// Puts the program path in front of the arguments as argv[0]. The vector is taken by value, so the
// insert never changes the caller's copy. getopt prefixes its diagnostics with argv[0], which is
// why the expected messages below start with program.
suite::RunResult orva_edid(std::vector<std::string> args, const suite::RunOptions& opts = {}) {
  args.insert(args.begin(), program);
  return suite::run(args, opts);
}

// Builds the reference blob in-process from the same record, using a buffer prefilled with 0xA5.
// It is returned as a byte string so it compares directly with captured standard output.
std::string blob_for(EdidInfo info) {
  return edid_test::as_bytes(edid_test::generate(info));
}

// Brackets each argument so that empty strings and spaces stay visible in the trace, e.g. {"-s",
// ""} becomes "[-s] [] ".
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "] ";
  return s;
}

// One accepted command line and the record the program must build from it. A null string field and
// a 0 number both stand for an option not given.
struct GoodCase {
  std::vector<std::string> args;
  EdidInfo info;  // the record those options must produce
};

TEST(OrvaEdidCli, OptionsFillTheRecord) {
  // Read from the rows: the last of a repeated option wins, operands are ignored wherever they
  // stand, and a leading space or '+' is accepted. Numbers end up as 32-bit unsigned: -1 gives
  // 4294967295, -2147483648 gives 2147483648, and 18446744073709551615 gives 4294967295. An
  // explicit -d 0 gives the default record, and an empty -s gives an empty serial rather than a
  // null one.
  const GoodCase cases[] = {
      {{}, {}},
      {{"-v", "ABC", "-n", "Desk", "-s", "12345", "-d", "96", "-x", "1920", "-y", "1080", "-X",
        "1920", "-Y", "1200"},
       {"ABC", "Desk", "12345", 96, 1920, 1080, 1920, 1200}},
      {{"-vABC", "-nDesk", "-s7", "-d200", "-x800", "-y600", "-X1600", "-Y900"},
       {"ABC", "Desk", "7", 200, 800, 600, 1600, 900}},
      {{"-n", "-x"}, {nullptr, "-x", nullptr, 0, 0, 0, 0, 0}},  // a value may start with '-'
      {{"-n", "A", "-n", "B"}, {nullptr, "B", nullptr, 0, 0, 0, 0, 0}},
      {{"-d", "96", "-d", "200"}, {nullptr, nullptr, nullptr, 200, 0, 0, 0, 0}},
      {{"operand", "-n", "X"}, {nullptr, "X", nullptr, 0, 0, 0, 0, 0}},
      {{"-n", "X", "operand"}, {nullptr, "X", nullptr, 0, 0, 0, 0, 0}},
      {{"-d", "  96"}, {nullptr, nullptr, nullptr, 96, 0, 0, 0, 0}},
      {{"-d", "+96"}, {nullptr, nullptr, nullptr, 96, 0, 0, 0, 0}},
      {{"-d", "0"}, {}},
      {{"-d", "-1"}, {nullptr, nullptr, nullptr, 4294967295u, 0, 0, 0, 0}},
      {{"-x", "-2147483648"}, {nullptr, nullptr, nullptr, 0, 2147483648u, 0, 0, 0}},
      {{"-y", "4294967295"}, {nullptr, nullptr, nullptr, 0, 0, 4294967295u, 0, 0}},
      {{"-X", "18446744073709551615", "-Y", "480"},
       {nullptr, nullptr, nullptr, 0, 0, 0, 4294967295u, 480}},
      {{"-X", "640", "-Y", "480", "-s", ""}, {nullptr, nullptr, "", 0, 0, 0, 640, 480}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto r = orva_edid(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // One blob of 256 bytes goes to standard output when no -o is given.
    EXPECT_EQ(r.out.size(), 256u);
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch prints the short message rather than two
    // binary strings.
    EXPECT_TRUE(r.out == blob_for(c.info)) << "blob differs from the in-process one";
  }
}

TEST(OrvaEdidCli, RejectedNumbers) {
  const char* options[] = {"-d", "-x", "-y", "-X", "-Y"};
  // Each bad text is tried under each of the five numeric options, 50 runs in all. The list covers
  // trailing junk, hex, empty and blank text, 4294967296 (one past 32 bits), -2147483649 (one
  // below the signed 32-bit minimum), 2^63 and 2^64.
  const char* bad[] = {"96 ",
                       "96a",
                       "0x60",
                       "",
                       " ",
                       "abc",
                       "4294967296",
                       "-2147483649",
                       "9223372036854775808",
                       "18446744073709551616"};
  for (const char* opt : options)
    for (const char* arg : bad) {
      SCOPED_TRACE(std::string(opt) + " [" + arg + "]");
      const auto r = orva_edid({opt, arg});
      EXPECT_EQ(r.status, 1);
      // The message quotes the argument verbatim and names no option, so an empty argument gives
      // "not a number: " followed by a newline.
      EXPECT_EQ(r.err, std::string("not a number: ") + arg + "\n");
      EXPECT_EQ(r.out, "");
    }
}

// A getopt failure prints getopt's own line and then the full help text, both on standard error,
// and exits with status 1. Only the first bad option is reported.
TEST(OrvaEdidCli, GetoptDiagnosticThenHelpOnStandardError) {
  struct {
    std::vector<std::string> args;
    std::string diagnostic;
  } cases[] = {
      {{"-o"}, program + ": option requires an argument -- 'o'\n"},
      {{"-n", "x", "-d"}, program + ": option requires an argument -- 'd'\n"},
      {{"-q"}, program + ": invalid option -- 'q'\n"},
      {{"-V", "1"}, program + ": invalid option -- 'V'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto r = orva_edid(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.diagnostic + help);
    EXPECT_EQ(r.out, "");
  }
}

TEST(OrvaEdidCli, OutputFileGetsExactlyTheBlob) {
  suite::TempDir dir;
  const std::string path = dir.file("edid.bin");
  // 1000 bytes of 'x' are written first. If the blob were written in place, 744 of them would be
  // left after its 256 bytes, so an exact match proves truncation.
  suite::write_file(path, std::string(1000, 'x'));  // truncated, not overwritten in place
  const auto r = orva_edid({"-o", path, "-n", "Desk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(suite::read_file(path) == blob_for({nullptr, "Desk", nullptr, 0, 0, 0, 0, 0}));
}

// "-" is taken as a plain file name, not as standard output. The run happens inside the temp
// directory so the file lands there, and stdout stays empty.
TEST(OrvaEdidCli, DashNamesAFile) {
  suite::TempDir dir;
  suite::RunOptions opts;
  opts.cwd = dir.path();
  const auto r = orva_edid({"-o", "-"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(suite::read_file(dir.file("-")) == blob_for({}));
}

TEST(OrvaEdidCli, OutputGivenTwice) {
  suite::TempDir dir;
  // The first -o creates its file when it is parsed, and the second -o ends the run before
  // anything is written. So "a" exists and is empty, while "b" and "c" are never created.
  const auto r = orva_edid({"-o", dir.file("a"), "-o", dir.file("b"), "-o", dir.file("c")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "outfile specified twice\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(suite::file_exists(dir.file("a")));
  EXPECT_EQ(suite::read_file(dir.file("a")), "");
  EXPECT_FALSE(suite::file_exists(dir.file("b")));
  EXPECT_FALSE(suite::file_exists(dir.file("c")));
}

TEST(OrvaEdidCli, UnopenableOutput) {
  suite::TempDir dir;
  const std::string missing = dir.file("no/such/dir/edid.bin");
  struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The run stops at the -o that fails to open, so the later -o never creates its file. The
    // message is "open <path>: " followed by the system's reason.
    const auto r = orva_edid({"-n", "x", "-o", c.path, "-o", dir.file("later")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "open " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(suite::file_exists(dir.file("later")));
  }
}

TEST(OrvaEdidCli, HelpAfterOutputLeavesTheFileCreatedAndEmpty) {
  suite::TempDir dir;
  const std::string fresh = dir.file("fresh");
  const std::string old = dir.file("old");
  suite::write_file(old, "previous contents");
  // The -o is acted on before -h, so a fresh file is created and an old one is truncated, while
  // the help goes to standard output with status 0.
  for (const std::string& path : {fresh, old}) {
    SCOPED_TRACE(path);
    const auto r = orva_edid({"-o", path, "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(suite::file_exists(path));
    EXPECT_EQ(suite::read_file(path), "");
  }
}

// Options are acted on in order, and whichever one ends the run stops parsing. So -d abc before -h
// fails, but -h before -d abc prints help. No row ever reaches its trailing -o, so "later" must
// never appear.
TEST(OrvaEdidCli, TheOptionThatEndsTheRunIsTheLastOneActedOn) {
  suite::TempDir dir;
  const std::string later = dir.file("later");
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-d", "abc", "-h"}, 1, "", "not a number: abc\n"},
      {{"-h", "-d", "abc"}, 0, help, ""},
      {{"-h", "-o", later}, 0, help, ""},
      {{"-d", "abc", "-o", later}, 1, "", "not a number: abc\n"},
      {{"-x", "4294967296", "-o", later}, 1, "", "not a number: 4294967296\n"},
      {{"-q", "-o", later}, 1, "", program + ": invalid option -- 'q'\n" + help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto r = orva_edid(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(suite::file_exists(later));
  }
}

TEST(OrvaEdidCli, WriteFailureIsReported) {
  suite::RunOptions to_full;
  // Both as the -o target and as redirected standard output, /dev/full makes the write fail with
  // ENOSPC. That must give status 1 and "write error: " followed by the system's reason.
  to_full.stdout_path = "/dev/full";
  struct {
    const char* what;
    std::vector<std::string> args;
    suite::RunOptions opts;
  } cases[] = {
      {"-o /dev/full", {"-o", "/dev/full"}, {}},
      {"standard output on /dev/full", {}, to_full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = orva_edid(c.args, c.opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "write error: No space left on device\n");
  }
}

}  // namespace
