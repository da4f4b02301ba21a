// initfree-probe: the repetition count as strtol reads it, one memory
// report per init/free round, and the report as the last line of the
// "pmap PID | grep total" pipeline (or ERROR when there is none).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "private_log.h"
#include "process.h"

namespace {

struct ProbeOutput {
  std::string announced;             // the number in "Will do N repetitions."
  std::vector<std::string> reports;  // what followed each iteration text
  std::string problem;               // "" when the output had the expected shape
};

// Splits standard output along the texts the probe prints itself.
ProbeOutput split_output(const std::string& out) {
  ProbeOutput p;
  const std::string head = "Will do ", tail = " repetitions.\n", done = "Done.\n";
  const size_t eol = out.find(tail);
  if (out.rfind(head, 0) != 0 || eol == std::string::npos) {
    p.problem = "no announcement in: " + out.substr(0, 200);
    return p;
  }
  p.announced = out.substr(head.size(), eol - head.size());
  size_t pos = eol + tail.size();
  const bool ends_done =
      out.size() >= done.size() && out.compare(out.size() - done.size(), done.size(), done) == 0;
  if (!ends_done) {
    p.problem =
        "does not end with Done.: ..." + out.substr(out.size() > 200 ? out.size() - 200 : 0);
    return p;
  }
  const size_t done_at = out.size() - done.size();
  for (int i = 0; pos < done_at; ++i) {
    const std::string it = "Iteration " + std::to_string(i) + ") - currently used memory amount: ";
    if (out.compare(pos, it.size(), it) != 0) {
      p.problem = "expected '" + it + "' at: " + out.substr(pos, 200);
      return p;
    }
    pos += it.size();
    // A report runs to the end of its line, or, without a newline, up to
    // the program's next text.
    const size_t nl = out.find('\n', pos);
    const size_t next = out.find("Iteration " + std::to_string(i + 1) + ") - ", pos);
    const size_t end = std::min({nl == std::string::npos ? done_at : nl + 1, next, done_at});
    p.reports.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return p;
}

// " total   19164K\n" as pmap ends its listing: one line, the word and an
// amount in KiB.
bool is_pmap_total_line(const std::string& report) {
  if (report.empty() || report.back() != '\n' ||
      std::count(report.begin(), report.end(), '\n') != 1)
    return false;
  std::istringstream in(report);
  std::string word, amount, rest;
  in >> word >> amount;
  if (word != "total" || amount.size() < 2 || amount.back() != 'K' || (in >> rest)) return false;
  return std::all_of(amount.begin(), amount.end() - 1,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

class InitfreeProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_ = std::make_unique<suite::PrivateLog>(); }
  static void TearDownTestSuite() { daemon_.reset(); }

  void SetUp() override { ASSERT_TRUE(daemon_->ok()); }

  // A PATH holding grep and the given pmap script (none when empty).
  std::string tool_dir(const std::string& pmap_script = "") {
    const std::string dir = tools_.path();
    for (const char* tool : {"grep", "sh"}) {
      const std::string target = suite::find_on_path(tool);
      EXPECT_FALSE(target.empty()) << tool;
      unlink((dir + "/" + tool).c_str());
      EXPECT_EQ(symlink(target.c_str(), (dir + "/" + tool).c_str()), 0);
    }
    unlink((dir + "/pmap").c_str());
    if (!pmap_script.empty()) {
      suite::write_file(dir + "/pmap", "#!/bin/sh\n" + pmap_script);
      EXPECT_EQ(chmod((dir + "/pmap").c_str(), 0755), 0);
    }
    return dir;
  }

  suite::RunResult probe(const std::vector<std::string>& args, const std::string& path = "") {
    std::vector<std::string> argv = {INITFREE_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    suite::RunOptions opts;
    opts.env = daemon_->client_env();
    if (!path.empty()) opts.env.push_back("PATH=" + path);
    opts.timeout = std::chrono::milliseconds(300000);
    return suite::run(argv, opts);
  }

  static std::unique_ptr<suite::PrivateLog> daemon_;
  suite::TempDir tools_;
};

std::unique_ptr<suite::PrivateLog> InitfreeProbe::daemon_;

TEST_F(InitfreeProbe, RunsAsManyReportedIterationsAsTheCountSays) {
  struct Case {
    std::vector<std::string> args;
    const char* announced;
    size_t iterations;
  };
  const Case cases[] = {
      {{"3"}, "3", 3},
      {{"5abc"}, "5", 5},
      {{" +3"}, "3", 3},
      {{"2", "7"}, "2", 2},  // only the first argument counts
      {{"0"}, "0", 0},
      {{"abc"}, "0", 0},
      {{"-1"}, "-1", 0},
      {{"4294967297"}, "1", 1},
      {{"2147483648"}, "-2147483648", 0},
      {{"99999999999999999999"}, "-1", 0},  // strtol saturates to LONG_MAX
      {{"-99999999999999999999"}, "0", 0},  // and to LONG_MIN
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("count '" + c.args[0] + "'");
    auto r = probe(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto p = split_output(r.out);
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(p.announced, c.announced);
    ASSERT_EQ(p.reports.size(), c.iterations);
    for (const auto& report : p.reports) EXPECT_TRUE(is_pmap_total_line(report)) << report;
  }
}

TEST_F(InitfreeProbe, WithoutACountRunsAThousandIterations) {
  // Without pmap each report is ERROR, which keeps the thousand rounds short.
  auto r = probe({}, tool_dir());
  EXPECT_EQ(r.status, 0) << r.err;
  auto p = split_output(r.out);
  ASSERT_EQ(p.problem, "");
  EXPECT_EQ(p.announced, "1000");
  ASSERT_EQ(p.reports.size(), 1000u);
  for (const auto& report : p.reports) ASSERT_EQ(report, "ERROR");
}

TEST_F(InitfreeProbe, WithoutPmapEveryReportIsErrorOnOneLine) {
  auto r = probe({"2"}, tool_dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Will do 2 repetitions.\n"
            "Iteration 0) - currently used memory amount: ERROR"
            "Iteration 1) - currently used memory amount: ERROR"
            "Done.\n");
}

TEST_F(InitfreeProbe, ReportIsTheLastPipelineLineHoldingTotal) {
  const std::string long_line = " total " + std::string(190, '7') + "K";  // 198 characters
  struct Case {
    const char* name;
    std::string printed;  // what the stand-in pmap writes
    std::string report;   // what the probe then shows
  };
  const Case cases[] = {
      {"last of several", "a total 1K\nmappings\nb total 2K\nc 3K\n", "b total 2K\n"},
      {"no total line", "mappings only\n", "ERROR"},
      {"grep ends the line", "x total 5K", "x total 5K\n"},
      // fgets takes 127 characters at a time; the buffer keeps the last piece.
      {"longer than the buffer", long_line + "\n", long_line.substr(127) + "\n"},
      {"just fills the buffer", long_line.substr(0, 127) + "\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = probe({"1"}, tool_dir("printf '%s' '" + c.printed + "'\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    auto p = split_output(r.out);
    ASSERT_EQ(p.problem, "");
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0], c.report);
  }
}

TEST_F(InitfreeProbe, AsksPmapAboutItsOwnProcess) {
  // pmap's parent is the shell that popen started; the shell's parent is
  // the probe. Both numbers must agree in every report.
  auto r = probe({"2"}, tool_dir("read -r _ _ _ probe _ < /proc/$PPID/stat\n"
                                 "echo \"total $1 $probe\"\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  auto p = split_output(r.out);
  ASSERT_EQ(p.problem, "");
  ASSERT_EQ(p.reports.size(), 2u);
  for (const auto& report : p.reports) {
    std::istringstream in(report);
    std::string word, asked, probe_pid;
    in >> word >> asked >> probe_pid;
    EXPECT_EQ(word, "total");
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked, probe_pid) << report;
  }
  EXPECT_EQ(p.reports[0], p.reports[1]);
}

}  // namespace
