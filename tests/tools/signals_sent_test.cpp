// Which signals the process runner and the private log send, and to whom:
// every kill() of this test process is recorded before it is made, so that
// a signal aimed at a process that has already been collected (whose number
// another process may own by then) shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "private_log.h"
#include "process.h"

namespace {
std::vector<std::pair<pid_t, int>> signals_sent;
}  // namespace

extern "C" int kill(pid_t pid, int sig) {
  signals_sent.emplace_back(pid, sig);
  return static_cast<int>(syscall(SYS_kill, pid, sig));
}

namespace {

using namespace std::chrono_literals;

constexpr char shell[] = "/bin/sh";

// Reads the started program's standard output up to its first line end, so
// that what it set up before printing is in place.
std::string first_line(const suite::Started& s) {
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && read(s.out_fd, &c, 1) == 1) line += c;
  return line;
}

bool ends_within(suite::Started& s, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!suite::ended(s)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct StopCase {
  const char* name;
  const char* script;  // prints a line once it is ready to be stopped
  bool ends_first;     // left to end by itself before the stop
  std::vector<int> signals;
  int status;
  int signal;
};

TEST(RunnerStop, SignalsOnlyAProgramThatItHasNotCollected) {
  const std::vector<StopCase> cases = {
      {"ended by itself: collected, then nothing sent", "echo ready; exit 3", true, {}, 3, 0},
      {"running: SIGTERM ends it", "echo ready; exec sleep 30", false, {SIGTERM}, -1, SIGTERM},
      {"deaf to SIGTERM: SIGKILL after the grace",
       "trap '' TERM; echo ready; exec sleep 30",
       false,
       {SIGTERM, SIGKILL},
       -1,
       SIGKILL},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    suite::Started s = suite::start({shell, "-c", c.script});
    const pid_t pid = s.pid;
    ASSERT_EQ(first_line(s), "ready\n");
    if (c.ends_first) {
      ASSERT_TRUE(ends_within(s, 10s));
      EXPECT_EQ(s.pid, -1) << "a collected process keeps its id";
    }
    signals_sent.clear();
    const auto before = std::chrono::steady_clock::now();
    const suite::Ended e = suite::stop(s, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    std::vector<int> sent;
    for (const auto& [to, sig] : signals_sent) {
      EXPECT_EQ(to, pid);
      sent.push_back(sig);
    }
    EXPECT_EQ(sent, c.signals);
    EXPECT_EQ(e.pid, pid);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.signal, c.signal);
    EXPECT_EQ(s.pid, -1);
    // A second stop finds nothing left to signal.
    signals_sent.clear();
    suite::stop(s, 300ms);
    EXPECT_TRUE(signals_sent.empty());
  }
}

TEST(RunnerStop, AServerDiesWithTheThreadThatStartedIt) {
  suite::Started server;
  std::thread([&] {
    suite::RunOptions opts;
    opts.die_with_caller = true;
    server = suite::start({shell, "-c", "echo ready; exec sleep 30"}, opts);
    ASSERT_EQ(first_line(server), "ready\n");
  }).join();
  ASSERT_TRUE(ends_within(server, 10s));
  EXPECT_EQ(server.ended.signal, SIGKILL);
}

TEST(PrivateLogStart, ADaemonThatDiesAtStartUpIsNeverSignalledAfterItWasCollected) {
  suite::TempDir tmp;
  const std::string fake = tmp.file("dlt-daemon");
  suite::write_file(fake, "#!/bin/sh\necho $$ >> \"$FAKE_DAEMON_PIDS\"\nexit 1\n");
  ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  const std::string pids_file = tmp.file("pids");
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", (tmp.path() + ":" + saved_path).c_str(), 1);
  setenv("FAKE_DAEMON_PIDS", pids_file.c_str(), 1);

  signals_sent.clear();
  std::string error;
  {
    suite::PrivateLog log([&](const std::string& e) { error = e; });
    EXPECT_FALSE(log.ok());
    EXPECT_EQ(log.daemon_pid(), -1);
  }
  setenv("PATH", saved_path.c_str(), 1);
  unsetenv("FAKE_DAEMON_PIDS");

  EXPECT_NE(error.find("dlt-daemon"), std::string::npos) << error;
  const std::vector<std::string> pids = suite::lines(suite::read_file(pids_file));
  ASSERT_FALSE(pids.empty()) << "the stand-in daemon never ran";
  for (const std::string& pid : pids)
    for (const auto& [to, sig] : signals_sent)
      EXPECT_NE(to, std::stoi(pid)) << "signal " << sig << " sent to the collected daemon";
}

}  // namespace
