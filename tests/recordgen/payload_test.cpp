// Where the body comes from, how much of it is kept, and the echo format.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

using namespace recordgen;

namespace {

const std::string create_args = "severity=1 class=a/b/c version=1";

// The shift by i/26 stops the text from repeating every 26 bytes: i=0 gives 'a', i=1 gives 'h',
// and i=26 gives (182+1)%26=1, which is 'b'.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// What the stand-in prints for record n with the given body.
std::string echo_of(int record, const std::string& body) {
  std::string out =
      "record " + std::to_string(record) + "\nseverity 1\nclass a/b/c\nversion 1\nevent none\n";
  // The loop appends "h5;" through "h14;", ten placeholder fields, and the body follows the last
  // semicolon directly.
  for (int i = 5; i < 15; ++i) out += "h" + std::to_string(i) + ";";
  return out + body + "\n";
}

std::vector<std::string> posted(const std::string& body) {
  // Record #1 without an event id, as in a run without -o, where the post is the only record.
  return post_calls(1, create_args, body);
}

TEST(RecordGenPayload, EchoWritesTheFieldsUnchangedAndTheBodyWithALineEnd) {
  GenRun run = run_with_double({"-o", "-n", "-c", "a/b/c", "-s", "3", "-R", "9", "-e",
                                "00112233445566778899aabbccddeeff", "-p", "the body"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out,
            "record 1\nseverity 3\nclass a/b/c\nversion 9\n"
            "event 00112233445566778899aabbccddeeff\n"
            "h5;h6;h7;h8;h9;h10;h11;h12;h13;h14;the body\n");
}

TEST(RecordGenPayload, ArgumentAndFileSources) {
  suite::TempDir dir;
  const std::string long_arg = pattern(10000);
  suite::write_file(dir.file("small"), "from the file\nsecond line\n");
  suite::write_file(dir.file("empty"), "");
  suite::write_file(dir.file("long"), pattern(20000));
  // The explicit length of 12 keeps the NUL byte and "after"; built from the bare literal, the
  // string would stop at the NUL.
  suite::write_file(dir.file("nul"), std::string("before\0after", 12));
  // Reading through the link must give the target's contents.
  ASSERT_EQ(symlink(dir.file("small").c_str(), dir.file("link").c_str()), 0);
  const std::string missing = dir.file("missing");
  struct Case {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"-p", "plain"}, "plain"},
      {{"-p", ""}, ""},
      {{"-p", long_arg}, long_arg.substr(0, 8191)},
      {{"-p", pattern(8191)}, pattern(8191)},
      {{"-p", "first", "--payload=second"}, "second"},
      {{"-P", dir.file("small")}, "from the file\nsecond line\n"},
      {{"-P", dir.file("small"), "-p", "ignored"}, "from the file\nsecond line\n"},
      {{"-p", "ignored", "-P", dir.file("empty")}, ""},
      {{"-P", dir.file("long")}, pattern(20000).substr(0, 8191)},
      {{"-P", dir.file("nul")}, "before"},
      {{"-P", missing, "-P", dir.file("small")}, "from the file\nsecond line\n"},
      {{"-P", dir.file("link")}, "from the file\nsecond line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args).substr(0, 200));
    std::vector<std::string> args{"-o", "-c", "a/b/c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard input is never read when a file or an argument is given.
    GenRun run = run_with_double(args, {.stdin_data = "standard input"});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.out, echo_of(1, c.body));
    // The echo is record 1 and the post is record 2, and both carry the same body.
    EXPECT_EQ(run.calls, echo_calls(1, create_args, c.body) + post_calls(2, create_args, c.body));
  }
}

TEST(RecordGenPayload, UnreadableFileEndsTheRunBeforeAnyRecord) {
  suite::TempDir dir;
  const std::string missing = dir.file("no such file");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-P", missing}, "Error: file " + missing + " could not be opened for reading\n"},
      {{"-P", missing, "-n"}, "Error: file " + missing + " could not be opened for reading\n"},
      {{"-P", missing, "-p", "body"},
       "Error: file " + missing + " could not be opened for reading\n"},
      {{"-p", "body", "-P", ""}, "Error: file  could not be opened for reading\n"},
      // A directory opens but cannot be read: no message.
      {{"-P", dir.path()}, ""},
      {{"-P", dir.path(), "-n"}, ""},
      // What could block the run or act on being opened is not opened.
      {{"-P", fifo}, "Error: file " + fifo + " could not be opened for reading\n"},
      {{"-P", "/dev/null", "-n"}, "Error: file /dev/null could not be opened for reading\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"-o", "-c", "a/b/c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    GenRun run = run_with_double(args);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, c.err);
    // No log lines at all: the file failure comes before even the first create.
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
  }
}

// Standard input is given as a regular file shared with a later `wc -c`, so
// that what the program left unread shows up as wc's count.
struct StdinRun {
  GenRun run;
  std::string left_over;
};

// The shell opens the file as standard input with exec, drops the file argument with shift and
// runs the program. It then runs wc -c on the same open file, whose offset the program has moved,
// so wc counts only the unread bytes. wc writes to standard error, and the shell exits with the
// program's own status.
StdinRun run_on_stdin_file(const std::string& input, std::vector<std::string> args) {
  suite::TempDir dir;
  const std::string in = dir.file("input");
  const std::string log = dir.file("calls.log");
  suite::write_file(in, input);
  std::vector<std::string> argv{
      "/bin/sh", "-c", "exec <\"$1\"; shift; \"$@\"; s=$?; wc -c >&2; exit $s",
      "sh",      in,   program()};
  argv.insert(argv.end(), args.begin(), args.end());
  suite::RunOptions opts;
  opts.env = {std::string("LD_LIBRARY_PATH=") + VEXA_DOUBLE_DIR, "VEXA_DOUBLE_LOG=" + log};
  StdinRun r;
  r.run.result = suite::run(argv, opts);
  // The last line of standard error is wc's count.
  std::string& err = r.run.result.err;
  // The search starts before the last character, so wc's own line end is skipped. For example, err
  // "0\n" finds nothing, cut becomes 0, left_over is "0\n" and err is left empty.
  size_t cut = err.find_last_of('\n', err.size() >= 2 ? err.size() - 2 : 0);
  cut = cut == std::string::npos ? 0 : cut + 1;
  r.left_over = err.substr(cut);
  err.erase(cut);
  std::string calls = suite::read_file(log);
  for (size_t at = 0; at < calls.size();) {
    size_t end = calls.find('\n', at);
    r.run.calls.push_back(calls.substr(at, end - at));
    at = end + 1;
  }
  return r;
}

TEST(RecordGenPayload, StandardInputIsReadToItsEndAndCutTo8191Bytes) {
  // The sizes sit on both sides of the 8191-byte cut and go up to a million bytes, so the program
  // must keep reading well past the part it keeps.
  for (size_t size : {0ul, 1ul, 8190ul, 8191ul, 8192ul, 10000ul, 70000ul, 1000000ul}) {
    SCOPED_TRACE(size);
    const std::string input = pattern(size);
    const std::string body = input.substr(0, 8191);
    StdinRun posted_run = run_on_stdin_file(input, {"-o", "-c", "a/b/c"});
    EXPECT_EQ(posted_run.run.result.status, 0);
    EXPECT_EQ(posted_run.run.result.err, "");
    // A count of "0\n" means the program consumed every byte of the input, including those beyond
    // the 8191 that were kept.
    EXPECT_EQ(posted_run.left_over, "0\n");
    EXPECT_EQ(posted_run.run.result.out, echo_of(1, body));
    // 7 calls: create, payload and free for the echo, then create, payload, send and free for the
    // post.
    EXPECT_EQ(posted_run.run.calls.size(), 7u);
    EXPECT_EQ(posted_run.run.calls,
              echo_calls(1, create_args, body) + post_calls(2, create_args, body));

    // No post and no echo: nothing is built, yet the input is consumed.
    StdinRun quiet = run_on_stdin_file(input, {"-n", "-c", "a/b/c"});
    EXPECT_EQ(quiet.run.result.status, 0);
    EXPECT_EQ(quiet.run.result.out, "");
    EXPECT_EQ(quiet.run.result.err, "");
    EXPECT_EQ(quiet.left_over, "0\n");
    EXPECT_TRUE(quiet.run.calls.empty());
  }
}

TEST(RecordGenPayload, StandardInputThroughAPipe) {
  struct Case {
    std::string input, body;
  } cases[] = {
      {"", ""},
      {"line\n", "line\n"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0", 1) + pattern(9000), ""},
      {pattern(10000), pattern(8191)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.input).substr(0, 40));
    // Without -o only the post is built, so its record is numbered #1.
    GenRun run = run_with_double({"-c", "a/b/c"}, {.stdin_data = c.input});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.calls, posted(c.body));
  }
}

}  // namespace
