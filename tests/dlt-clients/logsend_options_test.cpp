// logsend-demo's command line: every way of getting it wrong (its help text is
// checked against its golden file in tests/help_texts_test.cpp).
// These runs end before any registration, so they need no daemon; libdlt
// is pointed at a directory that does not exist, where a registration
// attempt would fail and make libdlt print to standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

// The first line of the help text, which follows every complaint.
const std::string usage_line = suite::lines(suite::read_file(LOGSEND_DEMO_HELP)).at(0) + "\n";
const std::string no_pipes = "DLT_PIPE_DIR=/nonexistent/dltfork-no-daemon";

suite::RunResult logsend(std::vector<std::string> args) {
  args.insert(args.begin(), LOGSEND_DEMO);
  suite::RunOptions opts;
  opts.env = {no_pipes};
  opts.timeout = std::chrono::milliseconds(20000);
  return suite::run(args, opts);
}

struct UsageError {
  std::vector<std::string> args;
  std::string first_line;  // "" where getopt writes its own diagnostic
};

void PrintTo(const UsageError& c, std::ostream* os) {
  *os << "logsend-demo";
  for (const auto& a : c.args) {
    if (a.size() > 40) {
      *os << " <" << a.size() << " bytes>";
    } else {
      *os << " '" << a << "'";
    }
  }
}

class LogsendDemoUsageError : public ::testing::TestWithParam<UsageError> {};

TEST_P(LogsendDemoUsageError, ReportsOneLineAndUsageWithStatusOne) {
  const UsageError& c = GetParam();
  const suite::RunResult r = logsend(c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");  // nothing from libdlt: no registration was tried
  const size_t nl = r.err.find('\n');
  ASSERT_NE(nl, std::string::npos) << r.err;
  if (!c.first_line.empty()) {
    EXPECT_EQ(r.err.substr(0, nl), c.first_line);
  }
  EXPECT_EQ(r.err.substr(nl + 1), usage_line);
}

const UsageError usage_errors[] = {
    {{}, "logsend-demo: missing message text"},
    {{"-n", "3"}, "logsend-demo: missing message text"},
    {{"one", "two"}, "logsend-demo: unexpected operand 'two'"},
    {{"-n", "0", "x"}, "logsend-demo: invalid count '0': expected 1 to 10000"},
    {{"-n", "10001", "x"}, "logsend-demo: invalid count '10001': expected 1 to 10000"},
    {{"-n", "99999999999999999999999", "x"},
     "logsend-demo: invalid count '99999999999999999999999': expected 1 to 10000"},
    {{"-n", "-1", "x"}, "logsend-demo: invalid count '-1': expected 1 to 10000"},
    {{"-n", "+1", "x"}, "logsend-demo: invalid count '+1': expected 1 to 10000"},
    {{"-n", "1x", "x"}, "logsend-demo: invalid count '1x': expected 1 to 10000"},
    {{"-n", "1 ", "x"}, "logsend-demo: invalid count '1 ': expected 1 to 10000"},
    {{"-n", "0x10", "x"}, "logsend-demo: invalid count '0x10': expected 1 to 10000"},
    {{"-n", "", "x"}, "logsend-demo: invalid count '': expected 1 to 10000"},
    {{"-n  ", "x"}, "logsend-demo: invalid count '  ': expected 1 to 10000"},
    {{"-n 0", "x"}, "logsend-demo: invalid count ' 0': expected 1 to 10000"},
    {{"-a", "", "x"},
     "logsend-demo: invalid application id '': expected 1 to 4 letters, digits or '_'"},
    {{"-a", "ABCDE", "x"},
     "logsend-demo: invalid application id 'ABCDE': expected 1 to 4 letters, digits or '_'"},
    {{"-a", "A B", "x"},
     "logsend-demo: invalid application id 'A B': expected 1 to 4 letters, digits or '_'"},
    {{"-c", "ab-c", "x"},
     "logsend-demo: invalid context id 'ab-c': expected 1 to 4 letters, digits or '_'"},
    {{"-c", "", "x"},
     "logsend-demo: invalid context id '': expected 1 to 4 letters, digits or '_'"},
    {{std::string(1025, 'm')}, "logsend-demo: message text longer than 1024 bytes"},
    {{"-q", "x"}, ""},
    {{"x", "-n"}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LogsendDemoUsageError, ::testing::ValuesIn(usage_errors));

TEST(LogsendDemoUsageError, GetoptNamesTheUnknownOptionAndTheMissingArgument) {
  const suite::RunResult unknown = logsend({"-q", "x"});
  EXPECT_NE(unknown.err.find("invalid option -- 'q'"), std::string::npos) << unknown.err;
  const suite::RunResult missing = logsend({"x", "-n"});
  EXPECT_NE(missing.err.find("option requires an argument -- 'n'"), std::string::npos)
      << missing.err;
}

// Input that passes the checks goes on to registration, which fails here
// because libdlt cannot reach its pipe directory.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  std::string app;  // the application id registration is tried with
};

void PrintTo(const Accepted& c, std::ostream* os) {
  *os << c.name;
}

class LogsendDemoAcceptedInput : public ::testing::TestWithParam<Accepted> {};

TEST_P(LogsendDemoAcceptedInput, ReachesRegistrationAndReportsItsFailure) {
  const suite::RunResult r = logsend(GetParam().args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "logsend-demo: cannot register application '" + GetParam().app + "'\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogsendDemoAcceptedInput,
    ::testing::Values(Accepted{"TextOnly", {"x"}, "LSND"},
                      Accepted{"CountInOneArgument", {"-n 1", "x"}, "LSND"},
                      Accepted{"LargestCount", {"-n", "10000", "x"}, "LSND"},
                      Accepted{"TabBeforeCount", {"-n", "\t7", "x"}, "LSND"},
                      Accepted{"LeadingZerosEmptyText", {"-n", "007", ""}, "LSND"},
                      Accepted{"OwnIds", {"-a", "A_9z", "-c", "c", "x"}, "A_9z"},
                      Accepted{"LongestText", {std::string(1024, 'm')}, "LSND"},
                      Accepted{"DashTextAfterDoubleDash", {"--", "-n"}, "LSND"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
