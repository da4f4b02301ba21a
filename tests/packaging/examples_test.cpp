// The examples of every manual page and of the README, run as a reader
// would paste them: after a hand install (`cmake --install`, prefix
// /usr/local, ldconfig), in a fresh directory, with the DLT clients logging
// to a running daemon. Each page runs in a private mount namespace in which
// /etc, /var, /usr/local, /root and /home are copy-on-write and /tmp is
// empty, so that an example may write wherever it says without touching the
// machine. A private dlt-daemon stands in for the reader's, except for a
// page that says its program needs no running daemon: that one runs with
// none. What libdlt notes on standard output (lines with "~DLT~") would
// clutter the reader's output, so no example may print one there.
//
// A page's examples are the fenced blocks of its EXAMPLES section, run in
// order in one directory:
//   - a block with an #include line is a C source, saved under the name
//     that a later block compiles (`cc NAME.c`);
//   - a block whose first line is `# PATH` is the content of that file;
//   - any other block is a shell script, which must end with status 0, or
//     with the status that the text before it names ("exit status N").
// `dlt-receive`, which runs until Ctrl-C, is started in the background and
// interrupted when the rest of its block is done; it reaches the private
// daemon as the reader's reaches theirs on its default port.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "private_log.h"
#include "elf.h"
#include "installed_tree.h"
#include "process.h"

namespace fs = std::filesystem;

namespace packaging {
namespace {

enum class BlockKind { shell, c_source, file_content };

struct Block {
  BlockKind kind;
  std::string text;
  std::string file;  // c_source, file_content: where it is saved
  int status;        // shell: the status it ends with
  std::string lead;  // the paragraph before it, for messages
};

// The README's examples blocks: each opened by exactly this line, closed by
// a line of three backticks; one command per line, '#' lines are comments.
constexpr char readme_opening[] = "```sh title=\"examples\"";

std::vector<std::string> readme_commands(const std::string& readme) {
  std::vector<std::string> commands;
  std::istringstream in(readme);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line == readme_opening;
      continue;
    }
    if (line == "```") {
      inside = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    commands.push_back(line);
  }
  return commands;
}

// scdoc escapes a backslash with a backslash.
std::string scdoc_unescaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\\(.))"), "$1");
}

int status_named_in(const std::string& lead) {
  std::smatch m;
  if (std::regex_search(lead, m, std::regex(R"(exit\s+status\s+(\d+))"))) return std::stoi(m[1]);
  return 0;
}

// The blocks of a page's EXAMPLES section, classified.
std::vector<Block> page_examples(const std::string& page) {
  std::vector<Block> blocks;
  std::istringstream in(page);
  bool in_examples = false, in_block = false;
  std::string paragraph, lead, text;  // paragraph: the text since the last block
  for (std::string line; std::getline(in, line);) {
    if (in_block) {
      if (line == "```") {
        in_block = false;
        blocks.push_back(
            {BlockKind::shell, scdoc_unescaped(text), "", status_named_in(lead), lead});
        text.clear();
      } else {
        text += line + "\n";
      }
      continue;
    }
    if (line.starts_with("# ")) {
      in_examples = line == "# EXAMPLES";
      continue;
    }
    if (!in_examples) continue;
    if (line == "```") {
      in_block = true;
      lead = paragraph;
      paragraph.clear();
    } else if (!line.empty()) {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
  }
  // Name the C sources and the file contents.
  const std::regex compiled(R"((?:^|\s)cc\s+(\S+\.c)(?:\s|$))");
  const std::regex file_heading(R"(^# (~?/\S+)\n)");
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    std::smatch m;
    if (std::regex_search(b.text, std::regex("(^|\n)#include "))) {
      b.kind = BlockKind::c_source;
      for (size_t j = i + 1; j < blocks.size() && b.file.empty(); ++j)
        if (std::regex_search(blocks[j].text, m, compiled)) b.file = m[1];
    } else if (std::regex_search(b.text, m, file_heading)) {
      b.kind = BlockKind::file_content;
      b.file = m[1];
    }
  }
  return blocks;
}

// A bash script that runs `b` in the sandbox and leaves its output and
// status in out/N.{out,err,status}.
std::string block_script(const Block& b, size_t n) {
  const std::string out = "/mnt/s/out/" + std::to_string(n);
  std::string body;
  switch (b.kind) {
    case BlockKind::c_source:
    case BlockKind::file_content: {
      std::string path = b.file;
      if (path.starts_with("~/")) path = "$HOME/" + path.substr(2);
      body = "mkdir -p \"$(dirname \"" + path + "\")\" && cat > \"" + path +
             "\" <<'EXAMPLE_END'\n" + b.text + "EXAMPLE_END\n";
      break;
    }
    case BlockKind::shell: {
      std::istringstream in(b.text);
      bool receiver = false;
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with("dlt-receive ")) {
          body += line + " &\nsleep 1\n";
          receiver = true;
        } else {
          body += line + "\n";
        }
      }
      if (receiver) body += "sleep 2; kill -INT $(jobs -p) 2>/dev/null; wait\n";
      break;
    }
  }
  const std::string file = "/mnt/s/block" + std::to_string(n) + ".sh";
  return "cat > " + file + " <<'BLOCK_END'\nset -e -o pipefail\n" + body + "BLOCK_END\n" +
         "timeout -s KILL 120 bash " + file + " > " + out + ".out 2> " + out +
         ".err < /dev/null\n" + "echo $? > " + out + ".status\n";
}

struct BlockResult {
  int status = -1;
  std::string out, err;
};

// The examples' collector listens on its conventional port, 19532, and a
// mount namespace does not separate ports: sandboxes take turns.
struct SandboxTurn {
  int fd =
      open(SUITE_BUILD_DIR "/tests/packaging/examples.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  SandboxTurn() { EXPECT_EQ(flock(fd, LOCK_EX), 0) << strerror(errno); }
  ~SandboxTurn() { close(fd); }
};

// Installs this build as a reader would and runs the blocks in a private
// mount namespace, one after the other in one working directory.
std::vector<BlockResult> run_in_sandbox(const std::vector<Block>& blocks,
                                        const std::string& dlt_dir, int dlt_port) {
  SandboxTurn turn;
  suite::TempDir scratch;
  fs::create_directories(scratch.file("out"));
  fs::create_directories(scratch.file("stage"));
  suite::RunOptions install;
  install.env = {"DESTDIR=" + scratch.file("stage")};
  install.timeout = std::chrono::minutes(5);
  const auto installed = suite::run({CMAKE_PROGRAM, "--install", SUITE_BUILD_DIR}, install);
  EXPECT_EQ(installed.status, 0) << installed.out << installed.err;

  std::string script;
  for (size_t i = 0; i < blocks.size(); ++i) script += block_script(blocks[i], i);
  suite::write_file(scratch.file("blocks.sh"), script);

  suite::RunOptions opts;
  opts.env = {"SCRATCH=" + scratch.path(), "DLT_DIR=" + dlt_dir,
              "DLT_PORT=" + std::to_string(dlt_port),
              std::string("SANITIZED=") + (suite::sanitized_build() ? "1" : "0")};
  opts.unset_env = {"DLT_LOG_MODE", "DESTDIR", "LD_LIBRARY_PATH"};
  opts.timeout = std::chrono::minutes(10);
  const auto r = suite::run(
      {find_program("unshare"), "--mount", "--propagation", "private", find_program("bash"),
       std::string(SUITE_SOURCE_DIR) + "/tests/packaging/example_sandbox.sh"},
      opts);
  EXPECT_EQ(r.status, 0) << "the sandbox could not be set up (root and mount namespaces are "
                            "needed):\n"
                         << r.out << r.err;

  std::vector<BlockResult> results(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string base = scratch.file("out/" + std::to_string(i));
    const std::string status = suite::read_file(base + ".status");
    if (!status.empty()) results[i].status = std::stoi(status);
    results[i].out = suite::read_file(base + ".out");
    results[i].err = suite::read_file(base + ".err");
  }
  return results;
}

std::vector<std::string> man_pages() {
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(std::string(SUITE_SOURCE_DIR) + "/man"))
    if (entry.path().extension() == ".scd") pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(Examples, EveryManualPageExampleRunsAsWritten) {
  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  const auto pages = man_pages();
  ASSERT_FALSE(pages.empty());
  for (const auto& page : pages) {
    const std::string name = fs::path(page).stem().string();
    SCOPED_TRACE(name);
    const auto blocks = page_examples(suite::read_file(page));
    EXPECT_FALSE(blocks.empty()) << "no example";
    for (const Block& b : blocks)
      if (b.kind == BlockKind::c_source) {
        EXPECT_FALSE(b.file.empty()) << "no block compiles it";
      }
    const std::string text = suite::read_file(page);
    const bool daemon_free = std::regex_search(
        text, std::regex(R"(needs\s+no\s+running\s+\*?dlt-daemon)", std::regex::icase));
    suite::TempDir no_daemon;
    const auto results = daemon_free ? run_in_sandbox(blocks, no_daemon.path(), 1)
                                     : run_in_sandbox(blocks, daemon.dir(), daemon.port());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(results[i].out.find("~DLT~"), std::string::npos)
          << "a libdlt note on standard output in example " << i + 1 << ":\n"
          << blocks[i].text << results[i].out;
      EXPECT_EQ(results[i].status, blocks[i].status)
          << "example " << i + 1 << " (after \"" << blocks[i].lead << "\"):\n"
          << blocks[i].text << "standard output:\n"
          << results[i].out << "standard error:\n"
          << results[i].err;
    }
  }
}

TEST(Examples, ReadmeRunsOneForEachProgramAsWritten) {
  const std::string readme = suite::read_file(std::string(SUITE_SOURCE_DIR) + "/README.md");
  const auto commands = readme_commands(readme);
  ASSERT_FALSE(commands.empty()) << "README.md has no block opened by " << readme_opening;

  for (const auto& program : programs()) {
    bool shown = false;
    for (const auto& command : commands) {
      // The command itself, after any NAME=value words that set its environment.
      const std::string c = std::regex_replace(command, std::regex("^([A-Z_]+=[^ ]* )+"), "");
      if (c.starts_with(program + " ") || c == program ||
          c.find("| " + program) != std::string::npos)
        shown = true;
    }
    EXPECT_TRUE(shown) << "no example runs " << program;
  }

  suite::PrivateLog daemon;
  ASSERT_TRUE(daemon.ok());
  std::vector<Block> blocks;
  for (const auto& command : commands)
    blocks.push_back({BlockKind::shell, command + "\n", "", 0, ""});
  const auto results = run_in_sandbox(blocks, daemon.dir(), daemon.port());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(results[i].status, 0) << commands[i] << "\n" << results[i].out << results[i].err;
    EXPECT_EQ(results[i].out.find("~DLT~"), std::string::npos)
        << "a libdlt note on standard output:\n"
        << commands[i] << "\n"
        << results[i].out;
  }
}

}  // namespace
}  // namespace packaging
