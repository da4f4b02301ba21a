// Every program's help text, byte for byte, against the golden file kept
// beside that program's other tests (which read the same file). A changed
// text is a changed file; a new program is one row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libdlt_version.h"
#include "process.h"

namespace {

struct HelpCase {
  const char* program;
  std::vector<std::string> args;
  const char* golden;  // below tests/
  int status;
  std::string err;
  std::vector<std::string> env;
};

// The DLT clients end these runs before they register; libdlt, pointed at a
// directory that does not exist, says nothing.
const std::string no_daemon = "DLT_PIPE_DIR=/nonexistent/help-texts";

TEST(HelpTexts, EveryProgramPrintsItsGoldenText) {
  const std::vector<HelpCase> cases = {
      {ORVA_EDID, {"-h"}, "edid/orva-edid.help", 0, "", {}},
      {RECORDGEN,
       {"--help"},
       "recordgen/vexa-record-gen.help",
       0,
       "",
       {std::string("LD_LIBRARY_PATH=") + VEXA_LIB_DIR}},
      {VEXACTL, {"--help"}, "vexactl/vexactl.help", 0, "", {}},
      {LOGSEND_DEMO, {"-h"}, "dlt-clients/logsend-demo.help", 0, "", {no_daemon}},
      // Without a file to send the usage is all it prints, and it fails.
      {FILEXFER_DEMO,
       {},
       "dlt-clients/filexfer-demo.help",
       255,
       "ERROR: No absolute path to file specified\n",
       {no_daemon}},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string golden =
        suite::with_libdlt_version(suite::read_file(std::string(TESTS_DIR "/") + c.golden));
    ASSERT_FALSE(golden.empty()) << "no golden text";
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    suite::RunOptions opts;
    opts.env = c.env;
    const suite::RunResult r = suite::run(argv, opts);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, golden);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
