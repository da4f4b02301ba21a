// How the library's results steer the echo, the post and the exit status.
#include <gtest/gtest.h>

#include "harness.h"

using namespace recordgen;

namespace {

const std::string opt_in_msg =
    "Unable to send record. Make sure to opt-in to telemetry first 'vexactl opt-in'\n";
const std::string id = "0123456789abcdef0123456789abcdef";

using Calls = std::vector<std::string>;

std::string echo_of(int record, const std::string& event) {
  return "record " + std::to_string(record) + "\nseverity 2\nclass a/b/c\nversion 1\nevent " +
         event + "\nh5;h6;h7;h8;h9;h10;h11;h12;h13;h14;body\n";
}

// The cases show these rules. A negative create, event or payload result ends that record's build
// and leads straight to its free. A positive create or payload result still lets the post be sent,
// but a positive payload result suppresses the echo. A send counts as success only when it returns
// 0. Only -111 from send prints the opt-in message. With -n the status is 0 whatever the echo
// build gave, and -n without -o builds nothing at all.
TEST(RecordGenLibrary, ResultsOfEachStep) {
  const std::string h = hex("body");
  // Each case appends the expected create result, giving for example "create #1 handle=null
  // severity=2 class=a/b/c version=1 = -12".
  const std::string create = " handle=null severity=2 class=a/b/c version=1 = ";
  struct Case {
    std::string name;
    std::vector<std::string> extra_args;
    // For example, "create=0,-5" gives 0 to the echo's create and -5 to the post's create: the
    // echo is printed, no send is made, and the status is 1.
    std::string results;
    Calls calls;
    std::string out, err;
    int status;
  } cases[] = {
      {"everything succeeds",
       {"-o"},
       "",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "free #1",
        "create #2" + create + "0", "payload #2 " + h + " = 0", "send #2 = 0", "free #2"},
       echo_of(1, "none"),
       "",
       0},
      {"event id set on both records",
       {"-o", "-e", id},
       "",
       {"create #1" + create + "0", "event #1 " + id + " = 0", "payload #1 " + h + " = 0",
        "free #1", "create #2" + create + "0", "event #2 " + id + " = 0",
        "payload #2 " + h + " = 0", "send #2 = 0", "free #2"},
       echo_of(1, id),
       "",
       0},
      {"create fails for both",
       {"-o"},
       "create=-12",
       {"create #1" + create + "-12", "free #1", "create #2" + create + "-12", "free #2"},
       "",
       "",
       1},
      {"create fails for the echo only",
       {"-o"},
       "create=-12,0",
       {"create #1" + create + "-12", "free #1", "create #2" + create + "0",
        "payload #2 " + h + " = 0", "send #2 = 0", "free #2"},
       "",
       "",
       0},
      {"create fails for the post only",
       {"-o"},
       "create=0,-5",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "free #1",
        "create #2" + create + "-5", "free #2"},
       echo_of(1, "none"),
       "",
       1},
      {"a positive create result is success",
       {},
       "create=3",
       {"create #1" + create + "3", "payload #1 " + h + " = 0", "send #1 = 0", "free #1"},
       "",
       "",
       0},
      {"event id refused",
       {"-o", "-e", id},
       "event=-22",
       {"create #1" + create + "0", "event #1 " + id + " = -22", "free #1",
        "create #2" + create + "0", "event #2 " + id + " = -22", "free #2"},
       "",
       "",
       1},
      {"payload refused",
       {"-o"},
       "payload=-7",
       {"create #1" + create + "0", "payload #1 " + h + " = -7", "free #1",
        "create #2" + create + "0", "payload #2 " + h + " = -7", "free #2"},
       "",
       "",
       1},
      {"positive payload result: no echo, but the post is sent",
       {"-o"},
       "payload=1",
       {"create #1" + create + "0", "payload #1 " + h + " = 1", "free #1",
        "create #2" + create + "0", "payload #2 " + h + " = 1", "send #2 = 0", "free #2"},
       "",
       "",
       0},
      {"positive payload result and a failing send",
       {},
       "payload=1 send=-5",
       {"create #1" + create + "0", "payload #1 " + h + " = 1", "send #1 = -5", "free #1"},
       "",
       "",
       1},
      {"not opted in",
       {"-o"},
       "send=-111",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "free #1",
        "create #2" + create + "0", "payload #2 " + h + " = 0", "send #2 = -111", "free #2"},
       echo_of(1, "none"),
       opt_in_msg,
       1},
      {"other send failure",
       {},
       "send=-5",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "send #1 = -5", "free #1"},
       "",
       "",
       1},
      {"positive send result",
       {},
       "send=2",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "send #1 = 2", "free #1"},
       "",
       "",
       1},
      {"ECONNREFUSED from the build is not the opt-in case",
       {},
       "payload=-111",
       {"create #1" + create + "0", "payload #1 " + h + " = -111", "free #1"},
       "",
       "",
       1},
      {"no post: one record, status 0 whatever its build gives",
       {"-o", "-n"},
       "create=-5",
       {"create #1" + create + "-5", "free #1"},
       "",
       "",
       0},
      {"no post with a positive payload result",
       {"-o", "-n"},
       "payload=1",
       {"create #1" + create + "0", "payload #1 " + h + " = 1", "free #1"},
       "",
       "",
       0},
      {"echo with no post",
       {"-n", "-o"},
       "send=-111",
       {"create #1" + create + "0", "payload #1 " + h + " = 0", "free #1"},
       echo_of(1, "none"),
       "",
       0},
      {"no post and no echo builds nothing", {"-n"}, "create=-5", {}, "", "", 0},
  };
  // Each case is a separate run of the program, and SCOPED_TRACE names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-c", "a/b/c", "-s", "2", "-p", "body"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    // The designated initialiser leaves stdin_data and env empty, so only the results vary from
    // case to case.
    GenRun run = run_with_double(args, {.results = c.results});
    // Comparing the whole list checks the order of calls as well as the exact set, including that
    // each record gets exactly one free.
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.result.status, c.status);
  }
}

}  // namespace
