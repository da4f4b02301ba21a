// Help, version, their precedence, option syntax and the configuration file.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using namespace recordgen;

namespace {

// Checked byte for byte in tests/help_texts_test.cpp.
const std::string help_text = suite::read_file(RECORDGEN_HELP);

// Exact output expected for -V and --version.
const std::string version_text = "2.3.5\n";

TEST(RecordGenCli, HelpAndVersionEndTheRunBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-h"}, help_text, "", 0},
      {{"--help"}, help_text, "", 0},
      {{"--he"}, help_text, "", 0},
      {{"-V"}, version_text, "", 0},
      {{"--version"}, version_text, "", 0},
      {{"--vers"}, version_text, "", 0},
      {{"-Vh"}, version_text, "", 0},
      {{"-h", "-V"}, help_text, "", 0},
      // No classification is needed, and settings met earlier are not judged.
      {{"-c", "a/b/c", "-p", "x", "-o", "-V"}, version_text, "", 0},
      {{"-s", "5", "-h"}, help_text, "", 0},
      {{"-c", "bad", "-e", "X", "--help"}, help_text, "", 0},
      // A conversion failure comes first and the help option is never reached.
      {{"-s", "5x", "-h"}, "", "Invalid severity number. Must be an integer\n", 1},
      {{"-R", "1y", "-V"}, "", "Invalid record-version number. Must be an integer\n", 1},
  };
  // Every row must also leave the list of library calls empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    GenRun run = run_with_double(c.args);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
  }
}

TEST(RecordGenCli, CommandLineMistakesEndTheRunWithoutARecord) {
  // Each row would be a complete, valid post without the faulty option; the
  // C library names the fault, and the run ends before the payload is read.
  struct Case {
    std::vector<std::string> args;
    std::string diagnostic;
  } cases[] = {
      {{"--bogus", "-o", "-c", "a/b/c", "-p", "x"}, ": unrecognized option '--bogus'\n"},
      {{"-o", "-c", "a/b/c", "-p", "x", "-x"}, ": invalid option -- 'x'\n"},
      {{"-o", "-c", "a/b/c", "-p", "x", "-s"}, ": option requires an argument -- 's'\n"},
      {{"-o", "-c", "a/b/c", "-p", "x", "--payload"},
       ": option '--payload' requires an argument\n"},
      {{"-o", "-c", "a/b/c", "-p", "x", "--no-post=1"},
       ": option '--no-post' doesn't allow an argument\n"},
      {{"-o", "-c", "a/b/c", "-p", "x", "--e"}, ": option '--e' is ambiguous; possibilities:"},
      {{"-o", "-c", "a/b/c", "-p", "x", "--payload", "y", "--p", "z"},
       ": option '--p' is ambiguous; possibilities:"},
      // The mistake also wins over a later help option.
      {{"--bogus", "-h"}, ": unrecognized option '--bogus'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    GenRun run = run_with_double(c.args, {.stdin_data = "standard input"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "");
    // rfind with position 0 is a starts-with test: the program name, then the diagnostic.
    EXPECT_EQ(run.result.err.rfind(program() + c.diagnostic, 0), 0u) << run.result.err;
    // The whole diagnostic, including the list of possibilities for the ambiguous rows, must fit
    // on one line.
    EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1);
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
  }
}

TEST(RecordGenCli, EverySpellingOfTheConfigurationOptionReachesTheLibrary) {
  // Covers the attached form "-f/tmp/x.conf", abbreviations of the long option such as "--conf",
  // and "-nf", where -n is bundled with -f and -f takes the next word.
  const std::vector<std::vector<std::string>> spellings = {
      {"-f", "/tmp/x.conf"},
      {"-f/tmp/x.conf"},
      {"--config-file", "/tmp/x.conf"},
      {"--config-file=/tmp/x.conf"},
      {"--config_file", "/tmp/x.conf"},
      {"--config_file=/tmp/x.conf"},
      {"--config", "/tmp/x.conf"},
      {"--conf=/tmp/x.conf"},
      {"-nf", "/tmp/x.conf"},
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(testing::PrintToString(spelling));
    std::vector<std::string> args = spelling;
    args.insert(args.end(), {"-c", "a/b/c", "-p", "body"});
    GenRun run = run_with_double(args);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    ASSERT_FALSE(run.calls.empty());
    // The first recorded call must be the configuration hand-off, with the path unchanged and
    // result 0.
    EXPECT_EQ(run.calls.front(), "config /tmp/x.conf = 0");
  }
}

// As the rows show, `results` sets what successive config calls return: "0,-1" gives 0 and then
// -1. Any nonzero result (5, -1 or 1) ends the run with status 1 and no further calls.
TEST(RecordGenCli, ConfigurationFilesAreHandedOverAtOnceAndInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string results;
    std::vector<std::string> calls;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-f", "one", "-c", "a/b/c", "-f", "two", "-n"},
       "",
       {"config one = 0", "config two = 0"},
       "",
       "",
       0},
      // A refusal ends the run before later options, the help included.
      {{"-f", "one", "-f", "two", "-c", "a/b/c", "-p", "x"},
       "config=5",
       {"config one = 5"},
       "",
       "Configuration file path not valid\n",
       1},
      {{"-f", "one", "-f", "two", "-c", "a/b/c", "-p", "x"},
       "config=0,-1",
       {"config one = 0", "config two = -1"},
       "",
       "Configuration file path not valid\n",
       1},
      {{"-c", "a/b/c", "-f", "one", "-h"},
       "config=1",
       {"config one = 1"},
       "",
       "Configuration file path not valid\n",
       1},
      {{"-h", "-f", "one"}, "config=1", {}, help_text, "", 0},
      // Handed over while parsing, so even a later validation failure
      // follows the call.
      {{"-f", "one", "-c", "a/b"},
       "",
       {"config one = 0"},
       "",
       "Error: Classification needs to be in most/to/least specific format, 2 '/' required.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.results);
    // The same results string is handed to the library double for this run.
    GenRun run = run_with_double(c.args, {.results = c.results});
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.result.status, c.status);
  }
}

TEST(RecordGenCli, WordsThatAreNoOptionsAreIgnored) {
  // The plain words and the lone "-" are skipped, and one post is still made with the given
  // classification and payload.
  GenRun run = run_with_double({"word", "-c", "a/b/c", "another", "-p", "body", "-"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.calls, post_calls(1, "severity=1 class=a/b/c version=1", "body"));
}

}  // namespace
