// The README's examples, run as a reader would paste them: every command of
// its examples block, in order, from the installed tree, in one scratch
// directory, each ending with status 0. The DLT clients among them log to a
// private daemon, as they would to the reader's running dlt-daemon.
#include <gtest/gtest.h>

#include <sstream>

#include "installed_tree.h"
#include "process.h"

#ifdef SUITE_HAS_DLT_HARNESS
#include "dlt_harness.h"
#endif

namespace packaging {
namespace {

// The fenced block that holds the examples: opened by exactly this line,
// closed by a line of three backticks. One command per line; lines that are
// empty or start with '#' are skipped.
constexpr char kOpening[] = "```sh title=\"examples\"";

std::vector<std::string> example_commands(const std::string& readme) {
  std::vector<std::string> commands;
  std::istringstream in(readme);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line == kOpening;
      continue;
    }
    if (line == "```") break;
    if (line.empty() || line[0] == '#') continue;
    commands.push_back(line);
  }
  return commands;
}

TEST(ReadmeExamples, RunFromTheInstalledTreeOneForEachProgram) {
  const std::string readme = suite::read_file(std::string(SUITE_SOURCE_DIR) + "/README.md");
  const auto commands = example_commands(readme);
  ASSERT_FALSE(commands.empty()) << "README.md has no block opened by " << kOpening;

  for (const auto& program : programs()) {
    bool shown = false;
    for (const auto& c : commands)
      if (c.starts_with(program + " ") || c == program ||
          c.find("| " + program) != std::string::npos)
        shown = true;
    EXPECT_TRUE(shown) << "no example runs " << program;
  }

  suite::TempDir root;
  ASSERT_EQ(install_into(root.path()).status, 0);
  suite::TempDir work;
  suite::RunOptions opts;
  opts.env = root_env(root.path());
  opts.cwd = work.path();
  opts.timeout = std::chrono::seconds(60);
#ifdef SUITE_HAS_DLT_HARNESS
  dlttest::PrivateDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  const auto dlt_env = daemon.client_env();
  opts.env.insert(opts.env.end(), dlt_env.begin(), dlt_env.end());
#endif
  for (const auto& command : commands) {
    const auto r = suite::run({find_program("bash"), "-o", "pipefail", "-c", command}, opts);
    EXPECT_FALSE(r.timed_out) << command;
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace packaging
