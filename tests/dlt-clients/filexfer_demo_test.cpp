// filexfer-demo: the command line as getopt reads it, and whole transfers
// through a private DLT log, rebuilt from the logged packages.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "daemon_behind.h"
#include "private_log.h"
#include "file_transfer_log.h"
#include "libdlt_version.h"
#include "log_view.h"
#include "process.h"

namespace {

const std::string no_file = "ERROR: No absolute path to file specified\n";
const std::string transfer_failed =
    "File couldn't be transferred. Please check the dlt log messages.\n";

std::string usage_text() {
  return suite::with_libdlt_version(suite::read_file(FILEXFER_DEMO_HELP));
}

std::string hex_of(const std::string& id) {
  std::string out;
  char b[4];
  for (unsigned char c : id) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

class FilexferDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_ = std::make_unique<suite::PrivateLog>();
    ASSERT_TRUE(daemon_->ok());
  }

  suite::RunResult demo(const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(300000)) {
    std::vector<std::string> argv = {FILEXFER_DEMO};
    argv.insert(argv.end(), args.begin(), args.end());
    suite::RunOptions opts;
    opts.env = daemon_->client_env();
    opts.timeout = timeout;
    return suite::run(argv, opts);
  }

  std::unique_ptr<suite::PrivateLog> daemon_;
  suite::TempDir tmp_;
};

TEST_F(FilexferDemo, CommandLinePaths) {
  const std::string help = usage_text();
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@A" and "@B" stand for two files
    int status;
    std::string out;
    std::string own_err;         // the program's own standard error
    bool getopt_line;            // the C library's diagnostic line comes first
    const char* sent = nullptr;  // the file transferred, if any
    bool deleted = false;
    std::string apid = "FLTR";
    std::string ctid = "FLTR";
  };
  const Case cases[] = {
      {"no arguments", {}, 255, help, no_file, false},
      {"-h alone", {"-h"}, 255, help + help, no_file, false},
      {"-h then a path", {"-h", "@A"}, 0, help, "", false, "@A"},
      {"-f eats the path", {"-f", "@A"}, 255, help, no_file, false},
      {"-a last", {"@A", "-a"}, 255, help, "Option -a requires an argument.\n", true},
      {"-c last", {"@A", "-c"}, 255, help, "Option -c requires an argument.\n", true},
      {"-t last", {"@A", "-t"}, 255, help, "Option -t requires an argument.\n", true},
      {"-f last", {"@A", "-f"}, 255, help, "Unknown option `-f'.\n", true},
      {"-a takes -d", {"-a", "-d", "@A"}, 0, "", "", false, "@A", false, "-d"},
      {"-?", {"-?"}, 255, help, "Unknown option `-?'.\n", true},
      {"unknown letter", {"-x", "@A"}, 255, help, "Unknown option `-x'.\n", true},
      {"control character", {"-\x01", "@A"}, 255, help, "Unknown option character `\\x1'.\n", true},
      {"two paths", {"@A", "@B"}, 0, "", "", false, "@B"},
      {"path then -d", {"@A", "-d"}, 0, "", "", false, "@A", true},
      {"last -a wins",
       {"-a", "ONE", "-c", "CTX1", "-a", "TWO", "@A"},
       0,
       "",
       "",
       false,
       "@A",
       false,
       "TWO",
       "CTX1"},
      {"timeout without digits", {"-t", "x25", "-i", "@B"}, 0, "", "", false, "@B"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own files, so its transfer is told apart in the
    // shared log by path.
    const std::string dir = tmp_.file("case" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::map<std::string, std::string> files = {{"@A", dir + "/a.txt"},
                                                      {"@B", dir + "/b.txt"}};
    suite::write_file(files.at("@A"), "first file\n");
    suite::write_file(files.at("@B"), "second file\n");
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(files.count(a) ? files.at(a) : a);

    auto r = demo(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.getopt_line) {
      const size_t eol = r.err.find('\n');
      ASSERT_NE(eol, std::string::npos) << r.err;
      EXPECT_GT(eol, 0u);
      EXPECT_EQ(r.err.substr(eol + 1), c.own_err);
    } else {
      EXPECT_EQ(r.err, c.own_err);
    }

    const auto log = daemon_->messages(std::chrono::milliseconds(300));
    std::vector<suite::Transfer> mine;
    for (const auto& t : suite::transfers_in(log))
      if (t.path.rfind(dir + "/", 0) == 0) mine.push_back(t);
    if (c.sent == nullptr) {
      EXPECT_TRUE(mine.empty());
      continue;
    }
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].path, files.at(c.sent));
    EXPECT_EQ(mine[0].data, c.sent == std::string("@A") ? "first file\n" : "second file\n");
    EXPECT_TRUE(mine[0].finished);
    EXPECT_EQ(mine[0].start->apid, c.apid);
    EXPECT_EQ(mine[0].start->ctid, c.ctid);
    EXPECT_EQ(suite::file_exists(files.at(c.sent)), !c.deleted);
  }
}

TEST_F(FilexferDemo, SeveralMebibytesArriveIntactWithAndWithoutInfo) {
  const std::string content = random_bytes(3 * 1024 * 1024 + 517, 20240611);
  for (const bool info : {false, true}) {
    SCOPED_TRACE(info ? "with -i" : "without -i");
    const std::string path = tmp_.file(info ? "with-info.bin" : "plain.bin");
    suite::write_file(path, content);
    // Each run under its own id, whose unregistration shows that all of it is in.
    const std::string apid = info ? "INFO" : "PLAN";
    auto r = demo(info ? std::vector<std::string>{"-a", apid, "-i", path}
                       : std::vector<std::string>{"-a", apid, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(transfer_failed), std::string::npos);

    const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered(apid)});
    const suite::Transfer t = suite::transfer_of(log, path);
    ASSERT_NE(t.start, nullptr) << "no FLST for " << path;
    EXPECT_TRUE(suite::arrived_whole(t, content));
    EXPECT_EQ(t.size, static_cast<long>(content.size()));
    ASSERT_GT(t.buffer_size, 0);
    EXPECT_EQ(t.packages, (t.size + t.buffer_size - 1) / t.buffer_size);
    ASSERT_EQ(static_cast<long>(t.package_numbers.size()), t.packages);
    for (long i = 0; i < t.packages; ++i) ASSERT_EQ(t.package_numbers[i], i + 1);
    EXPECT_EQ(suite::read_file(path), content);

    // The information message comes before the transfer, and only with -i.
    size_t infos = 0;
    for (const auto& m : log) {
      if (m.text.rfind("FLIF ", 0) != 0 ||
          m.text.find(" filename " + path + " ") == std::string::npos)
        continue;
      ++infos;
      EXPECT_NE(m.text.find(" file size in bytes " + std::to_string(content.size()) + " "),
                std::string::npos);
      EXPECT_NE(m.text.find(" number of packages " + std::to_string(t.packages) + " "),
                std::string::npos);
      EXPECT_LT(&m, t.start);
    }
    EXPECT_EQ(infos, info ? 1u : 0u);
  }
}

TEST_F(FilexferDemo, DeleteFlagRemovesTheFileOnceSent) {
  const std::string content = random_bytes(300 * 1024, 7);
  const std::string path = tmp_.file("gone.bin");
  suite::write_file(path, content);
  auto r = demo({"-d", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered("FLTR")});
  EXPECT_TRUE(suite::arrived_whole(suite::transfer_of(log, path), content));
  EXPECT_FALSE(suite::file_exists(path));
}

// The daemon falls behind after the application's registration and catches
// up only after a short transfer could have ended. dlt-daemon drops what a
// client sent after its context registration when its answer to that
// registration finds the client gone, so the program stays for the answer.
TEST_F(FilexferDemo, SmallFileArrivesWhenTheDaemonCatchesUpLate) {
  const std::string content = random_bytes(3000, 11);
  const std::string path = tmp_.file("late.bin");
  suite::write_file(path, content);
  const auto r = suite::run_with_daemon_behind(*daemon_, {FILEXFER_DEMO, "-a", "SLOW", path},
                                               std::chrono::seconds(2));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered("SLOW")});
  EXPECT_TRUE(suite::arrived_whole(suite::transfer_of(log, path), content));
  EXPECT_EQ(suite::with_text_prefix(log, "Unregistered ApID 'SLOW'").size(), 1u);
}

TEST_F(FilexferDemo, RegistersUnderTheGivenIdentifiers) {
  const std::string path = tmp_.file("ids.txt");
  suite::write_file(path, "identifiers\n");
  auto r = demo({"-a", "APP1", "-c", "CTX9", "-i", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered("APP1")});

  size_t from_client = 0;
  for (const auto& m : log) {
    if (m.text.rfind("FL", 0) != 0) continue;
    ++from_client;
    EXPECT_EQ(m.apid, "APP1") << m.raw_line;
    EXPECT_EQ(m.ctid, "CTX9") << m.raw_line;
  }
  EXPECT_EQ(from_client, 4u);  // FLIF, FLST, one FLDA, FLFI
  EXPECT_EQ(suite::with_text_prefix(log, "ApplicationID 'APP1' registered for PID ").size(), 1u);
  EXPECT_EQ(suite::with_text_prefix(log, "Unregistered ApID 'APP1'").size(), 1u);
}

TEST_F(FilexferDemo, MissingFileFailsAfterUnregisteringBoth) {
  const std::string path = tmp_.file("does-not-exist");
  auto r = demo({"-a", "MISS", "-c", "GONE", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(transfer_failed), std::string::npos) << r.err;
  EXPECT_TRUE(r.err == transfer_failed || r.err.find("\n" + transfer_failed) != std::string::npos)
      << r.err;

  const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered("MISS")});
  // libdlt's own account of the failure, from the client's context.
  bool error_logged = false;
  for (const auto& m : log)
    if (m.apid == "MISS" && m.ctid == "GONE" && m.level == "error" &&
        m.text.find(path) != std::string::npos)
      error_logged = true;
  EXPECT_TRUE(error_logged);

  // The daemon acknowledges the context's unregistration (service 0xf01,
  // naming application and context) and reports the application's.
  const auto context_gone =
      suite::with_text_prefix(log, "service(3841), ok, " + hex_of("MISS") + hex_of("GONE"));
  ASSERT_EQ(context_gone.size(), 1u);
  EXPECT_EQ(context_gone[0].type, "control");
  EXPECT_EQ(suite::with_text_prefix(log, "Unregistered ApID 'MISS'").size(), 1u);
}

// libdlt would read a directory, a device or a FIFO as a file without end
// (or wait on it for ever): such a path fails after the registrations and
// before anything of a file is logged, with a line that says why, and is
// left alone even with -d.
TEST_F(FilexferDemo, PathThatIsNotARegularFileFailsBeforeTheTransfer) {
  const std::string not_regular =
      "the path does not name a regular file; filexfer-demo sends regular files only\n";
  const std::string dir = tmp_.file("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = tmp_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* apid;
  };
  const Case cases[] = {
      {"directory", dir, "DIR"}, {"device", "/dev/zero", "DEV"}, {"fifo", fifo, "FIFO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = demo({"-a", c.apid, "-d", "-i", c.path}, std::chrono::milliseconds(30000));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, transfer_failed + not_regular);
    EXPECT_TRUE(suite::file_exists(c.path));

    const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered(c.apid)});
    EXPECT_EQ(suite::with_text_prefix(
                  log, std::string("ApplicationID '") + c.apid + "' registered for PID ")
                  .size(),
              1u);
    for (const auto& m : log)
      if (m.apid == c.apid) {
        EXPECT_NE(m.text.rfind("FL", 0), 0u) << m.raw_line;
      }
  }
}

// Nothing of the file can reach the log when the context is not
// registered or logs below info, the level of every transfer message:
// libdlt then reports success without logging anything. The run fails,
// says why, and keeps the file, with or without -d. The level counts as
// the daemon gives it, from the client's settings or its own.
TEST(FilexferDemoNothingLogged, FailsAndKeepsTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the file
    std::string env;                // "" for none
    std::string daemon_config;      // added to the daemon's configuration
    std::string cause;              // the second line on standard error; "" for success
  };
  const std::string unregistered =
      "context '' was not registered: nothing of the file could be logged\n";
  const auto level = [](const std::string& ctid, int n) {
    return "context '" + ctid + "' has log level " + std::to_string(n) +
           ": nothing of the file could be logged (it needs 4)\n";
  };
  const Case cases[] = {
      {"-c '' with -d", {"-a", "NOCX", "-c", "", "-d"}, "", "", unregistered},
      {"-c '' without -d", {"-a", "NOCX", "-c", ""}, "", "", unregistered},
      {"initial level off, -d",
       {"-a", "OFF", "-d"},
       "DLT_INITIAL_LOG_LEVEL=OFF:FLTR:0",
       "",
       level("FLTR", 0)},
      {"initial level warn",
       {"-a", "WARN", "-c", "WCTX"},
       "DLT_INITIAL_LOG_LEVEL=WARN:WCTX:3",
       "",
       level("WCTX", 3)},
      {"daemon's context level warn, -d",
       {"-a", "DAEM", "-d"},
       "",
       "ContextLogLevel = 3\n",
       level("FLTR", 3)},
      // The threshold itself lets the transfer through.
      {"initial level info, -d", {"-a", "INFO", "-d"}, "DLT_INITIAL_LOG_LEVEL=INFO:FLTR:4", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    suite::PrivateLog daemon(c.daemon_config);
    ASSERT_TRUE(daemon.ok());
    suite::TempDir dir;
    const std::string path = dir.file("kept.bin");
    const std::string content = random_bytes(5000, 3);
    suite::write_file(path, content);
    std::vector<std::string> argv = {FILEXFER_DEMO};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(path);
    suite::RunOptions opts;
    opts.env = daemon.client_env();
    if (!c.env.empty()) opts.env.push_back(c.env);
    opts.timeout = std::chrono::milliseconds(30000);

    const suite::RunResult r = suite::run(argv, opts);
    ASSERT_FALSE(r.timed_out);
    const bool kept = suite::file_exists(path);
    const auto log = dltfork::log_with(daemon, {dltfork::unregistered(argv[2])});
    const suite::Transfer t = suite::transfer_of(log, path);
    EXPECT_TRUE(suite::promise_kept(r.status, kept, t, content));
    if (c.cause.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(kept);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, transfer_failed + c.cause);
    EXPECT_TRUE(kept);
    EXPECT_EQ(t.start, nullptr) << "a transfer was logged";
  }
}

// The sender's timestamp of a logged message, in units of 0.1 ms: the
// field after date and time in dlt-convert's line.
long sender_timestamp(const suite::LogMessage& m) {
  const std::vector<std::string> w = suite::words(m.raw_line);
  return w.size() > 3 ? std::stol(w[3]) : -1;
}

// -t goes to libdlt, which waits that long between the packages.
TEST_F(FilexferDemo, TimeoutOptionPacesThePackages) {
  const std::string path = tmp_.file("paced.bin");
  suite::write_file(path, random_bytes(3500, 5));
  const auto r = demo({"-a", "PACE", "-t", "150", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto log = dltfork::log_with(*daemon_, {dltfork::unregistered("PACE")});
  std::vector<long> stamps;
  for (const auto& m : log)
    if (m.apid == "PACE" && m.text.rfind("FLDA ", 0) == 0) stamps.push_back(sender_timestamp(m));
  ASSERT_GE(stamps.size(), 2u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i] - stamps[i - 1], 1490) << i;
}

}  // namespace
