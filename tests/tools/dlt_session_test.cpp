// The private DLT log itself: that it stays private, records what a client
// sends, reads it back as dlt-convert does, and leaves nothing behind.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "private_log.h"
#include "process.h"

namespace {

bool alive(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

// Local address and state of every TCP6 socket on `port`.
std::vector<std::pair<std::string, std::string>> tcp6_sockets_on(int port) {
  std::ifstream f("/proc/net/tcp6");
  std::vector<std::pair<std::string, std::string>> out;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, state;
    in >> sl >> local >> remote >> state;
    if (local.size() > 5 && local.substr(local.size() - 5) == suffix)
      out.emplace_back(local.substr(0, local.size() - 5), state);
  }
  return out;
}

TEST(PrivateLog, ListensOnLoopbackOnlyWithItsFifoInItsOwnDirectory) {
  suite::PrivateLog d;
  ASSERT_TRUE(d.ok());
  struct stat st {};
  ASSERT_EQ(stat((d.dir() + "/dlt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(d.dir(), "/tmp");
  EXPECT_EQ(d.client_env().at(0), "DLT_PIPE_DIR=" + d.dir());

  bool listening = false;
  for (const auto& [address, state] : tcp6_sockets_on(d.port())) {
    if (state != "0A") continue;  // LISTEN
    listening = true;
    EXPECT_EQ(address, "0000000000000000FFFF00000100007F") << "not ::ffff:127.0.0.1";
  }
  EXPECT_TRUE(listening) << "no listener on port " << d.port();
  EXPECT_TRUE(alive(d.daemon_pid()));
  EXPECT_TRUE(alive(d.receiver_pid()));

  // The receiver was connected before the constructor returned: the
  // daemon's start-up messages are already recorded.
  auto start =
      suite::with_text_prefix(suite::read_dlt_file(d.recorded_file()), "New client connection");
  EXPECT_EQ(start.size(), 1u);
}

TEST(PrivateLog, ReadsMessagesBackAsDltConvertPrintsThem) {
  suite::PrivateLog d;
  ASSERT_TRUE(d.ok());
  suite::TempDir tmp;
  suite::write_file(tmp.file("note.txt"), "harness\n");
  suite::RunOptions opts;
  opts.env = d.client_env();
  auto r = suite::run({FILEXFER_DEMO, "-a", "HARN", "-c", "HCTX", tmp.file("note.txt")}, opts);
  ASSERT_EQ(r.status, 0) << r.err;

  // The daemon's notice of the unregistration is the last thing the run
  // brings; a marker that never comes ends the wait after its patience.
  const auto all = d.messages_with({"Unregistered ApID 'HARN'"}, std::chrono::seconds(30));
  const auto start_wait = std::chrono::steady_clock::now();
  EXPECT_EQ(d.messages_with({"never logged"}, std::chrono::milliseconds(200)).size(), all.size());
  EXPECT_LT(std::chrono::steady_clock::now() - start_wait, std::chrono::seconds(5));
  const std::string convert = suite::find_on_path("dlt-convert");
  ASSERT_FALSE(convert.empty());
  auto printed = suite::run({convert, "-a", d.recorded_file()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto expected = suite::lines(printed.out);
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].raw_line, expected[i]);

  // The sender's session id is its process id, which the daemon names when
  // the application registers.
  auto reg = suite::with_text_prefix(all, "ApplicationID 'HARN' registered for PID ");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].apid, "DLTD");
  EXPECT_EQ(reg[0].type, "log");
  EXPECT_EQ(reg[0].level, "info");
  const long pid = std::stol(reg[0].text.substr(reg[0].text.find("PID ") + 4));

  auto start = suite::with_text_prefix(all, "FLST ");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].ecu, "ECU1");
  EXPECT_EQ(start[0].apid, "HARN");
  EXPECT_EQ(start[0].ctid, "HCTX");
  EXPECT_EQ(start[0].session_id, pid);
  EXPECT_EQ(start[0].raw_line.back(), ']');

  bool control = false;
  for (const auto& m : all) control |= m.type == "control" && m.level == "response";
  EXPECT_TRUE(control);
}

TEST(PrivateLog, StopsEveryProcessItStartedAndRemovesItsDirectory) {
  pid_t daemon = -1, receiver = -1;
  std::string dir;
  {
    suite::PrivateLog d;
    ASSERT_TRUE(d.ok());
    daemon = d.daemon_pid();
    receiver = d.receiver_pid();
    dir = d.dir();
    ASSERT_TRUE(alive(daemon));
    ASSERT_TRUE(alive(receiver));

    d.stop_daemon();
    EXPECT_FALSE(alive(daemon));
    EXPECT_EQ(d.daemon_pid(), -1);
    EXPECT_FALSE(d.messages(std::chrono::milliseconds(100)).empty());
  }
  EXPECT_FALSE(alive(receiver));
  EXPECT_FALSE(suite::file_exists(dir));
}

TEST(DltSession, RunsTheCommandAgainstAPrivateLogAndPrintsWhatArrived) {
  suite::TempDir tmp;
  suite::write_file(tmp.file("a.txt"), "abc");
  auto r = suite::run({DLT_SESSION, "--", FILEXFER_DEMO, "-a", "SESS", tmp.file("a.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" ECU1 SESS FLTR log info V 5 [FLDA "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unregistered ApID 'SESS'"), std::string::npos) << r.out;

  // The command's own status comes back, also without "--".
  auto missing = suite::run({DLT_SESSION, FILEXFER_DEMO, tmp.file("absent")});
  EXPECT_EQ(missing.status, 1) << missing.err;
  auto not_found = suite::run({DLT_SESSION, tmp.file("no-such-program")});
  EXPECT_EQ(not_found.status, 127);
  auto none = suite::run({DLT_SESSION});
  EXPECT_EQ(none.status, 2);
}

}  // namespace
