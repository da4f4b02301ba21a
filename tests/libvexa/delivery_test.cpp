// Delivery into the spool directory: opt-in, content, parallel senders,
// senders killed mid-write, and spools that cannot be written.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "elf.h"
#include "vexa_fixture.h"

namespace {

using vexa_test::build;
using vexa_test::RecordPtr;
using vexa_test::Sandbox;
using vexa_test::visible;

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(LibvexaDelivery, NotOptedInWritesNothing) {
  Sandbox s;
  s.use();
  RecordPtr r = build(2, "a/b/c", "body");
  EXPECT_EQ(vx_send_record(r.get()), -111);
  EXPECT_TRUE(suite::entries_of(s.spool()).empty());
  EXPECT_FALSE(suite::file_exists(s.spool()));

  // Opting out again after sending stops the next send.
  s.opt_in_now();
  EXPECT_EQ(vx_send_record(r.get()), 0);
  unlink(s.opt_in().c_str());
  EXPECT_EQ(vx_send_record(r.get()), -111);
  EXPECT_EQ(suite::entries_of(s.spool()).size(), 1u);
}

TEST(LibvexaDelivery, RecordOnDiskIsItsFields) {
  Sandbox s;
  s.use();
  s.opt_in_now();
  std::string body = "first line\nevent_id: forged\n\n" + std::string(20000, 'z');
  RecordPtr r = build(4, "sys/disk/full", body, "00112233445566778899aabbccddeeff", 3);
  ASSERT_EQ(vx_send_record(r.get()), 0);

  auto names = suite::entries_of(s.spool());
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  EXPECT_NE(name[0], '.');
  // The name tells the time and nothing about the sender or the record.
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{8}T[0-9]{6}\\.[0-9]{9}Z-[0-9a-f]{32}")))
      << name;
  EXPECT_EQ(name.find("00112233445566778899aabbccddeeff"), std::string::npos) << name;
  EXPECT_EQ(suite::read_file(s.spool() + "/" + name), vexa_test::joined(r.get()));
  EXPECT_EQ(mode_of(s.spool() + "/" + name), 0600u);
  // The spool a sender makes: root's is the shared drop spool, anyone
  // else's is private.
  EXPECT_EQ(mode_of(s.spool()), geteuid() == 0 ? 01777u : 0700u);

  // The same record sent again is a second file, not an overwrite.
  ASSERT_EQ(vx_send_record(r.get()), 0);
  EXPECT_EQ(suite::entries_of(s.spool()).size(), 2u);
}

// A record file split by hand at its first VX_HEADER_COUNT line ends, each
// line at its first ": ".
struct Lines {
  std::vector<std::string> keys, values;
  std::string body;
};

bool split_record(const std::string& text, Lines* out) {
  size_t pos = 0;
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;
    const std::string line = text.substr(pos, nl - pos);
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return false;
    out->keys.push_back(line.substr(0, colon));
    out->values.push_back(line.substr(colon + 2));
    pos = nl + 1;
  }
  out->body = text.substr(pos);
  return true;
}

// A record file written out by hand beside the tests, golden/record.txt:
// what the library delivers has its 15 keys, in its order, its values
// where they come from the caller or the record format, and its body after
// the header. The keys come from that file, not from the library's table.
TEST(LibvexaDelivery, RecordFileHasTheKeysOfTheGoldenOne) {
  Lines want;
  ASSERT_TRUE(split_record(suite::read_file(LIBVEXA_GOLDEN_DIR "/record.txt"), &want));
  Sandbox s;
  s.use();
  s.opt_in_now();
  RecordPtr r = build(3, want.values[1], want.body, want.values[4].c_str(), 7);
  ASSERT_EQ(vx_send_record(r.get()), 0);
  auto names = suite::entries_of(s.spool());
  ASSERT_EQ(names.size(), 1u);

  Lines got;
  ASSERT_TRUE(split_record(suite::read_file(s.spool() + "/" + names[0]), &got));
  EXPECT_EQ(got.keys, want.keys);
  // Format version, classification, severity, record version, event id.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(got.values[i], want.values[i]) << want.keys[i];
  for (int i = 5; i < VX_HEADER_COUNT; ++i) EXPECT_FALSE(got.values[i].empty()) << want.keys[i];
  EXPECT_EQ(got.body, want.body);
}

TEST(LibvexaDelivery, ParallelSendersLeaveEveryRecordComplete) {
  constexpr int senders = 8;
  constexpr int per_sender = 500;
  Sandbox s;
  s.use();
  s.opt_in_now();

  // The parent sends first, so that the children inherit whatever the
  // library keeps between sends.
  RecordPtr first = build(1, "test/parallel/parent", "parent record");
  ASSERT_EQ(vx_send_record(first.get()), 0);

  std::vector<pid_t> pids;
  for (int i = 0; i < senders; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int j = 0; j < per_sender; ++j) {
        std::string body = "sender " + std::to_string(i) + " record " + std::to_string(j);
        vx_record* r = nullptr;
        // Every record of one sender shares an event id: the name must
        // still be unique.
        int rc = vx_create_record(&r, 1 + j % 4, "test/parallel/send", 1);
        if (rc == 0) rc = vx_set_event_id(r, "0123456789abcdef0123456789abcdef");
        if (rc == 0) rc = vx_set_payload(r, body.c_str());
        if (rc == 0) rc = vx_send_record(r);
        vx_free_record(r);
        if (rc != 0) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto names = suite::entries_of(s.spool());
  EXPECT_EQ(names.size(), static_cast<size_t>(senders * per_sender) + 1);
  std::set<std::string> bodies;
  for (const auto& name : names) {
    suite::SpoolRecord record;
    ASSERT_TRUE(suite::parse_record(suite::read_file(s.spool() + "/" + name), &record)) << name;
    if (record.body == "parent record") continue;
    EXPECT_EQ(record.values[1], "test/parallel/send");
    bodies.insert(record.body);
  }
  EXPECT_EQ(bodies.size(), static_cast<size_t>(senders * per_sender));
  EXPECT_EQ(bodies.count("sender 7 record 499"), 1u);
}

// A program forks while other threads of it are inside the library, one
// setting the configuration, one sending: the child, in which those threads
// are gone, must still be able to send, within a bound.
TEST(LibvexaDelivery, ChildForkedWhileOtherThreadsCallInCanSend) {
  constexpr int forks = 50;
  constexpr auto bound = std::chrono::seconds(10);
  Sandbox s;
  s.use();
  s.opt_in_now();
  const std::string config = s.config();

  std::atomic<bool> stop{false};
  std::atomic<int> thread_sent{0}, thread_failed{0};
  std::thread setter([&] {
    while (!stop)
      if (vx_set_config_file(config.c_str()) != 0) ++thread_failed;
  });
  std::thread sender([&] {
    while (!stop) {
      vx_record* r = nullptr;
      int rc = vx_create_record(&r, 1, "fork/thread/send", 1);
      if (rc == 0) rc = vx_send_record(r);
      vx_free_record(r);
      ++(rc == 0 ? thread_sent : thread_failed);
    }
  });

  int children_sent = 0;
  for (int i = 0; i < forks; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      vx_record* r = nullptr;
      int rc = vx_create_record(&r, 2, "fork/child/send", 1);
      if (rc == 0) rc = vx_send_record(r);
      vx_free_record(r);
      _exit(rc == 0 ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      usleep(1000);
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "child " << i << " did not end within " << bound.count() << " s";
      break;
    }
    ASSERT_EQ(ended, pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
    ++children_sent;
  }
  stop = true;
  setter.join();
  sender.join();

  EXPECT_EQ(children_sent, forks);
  EXPECT_EQ(thread_failed, 0);
  int child_records = 0;
  for (const auto& name : suite::entries_of(s.spool())) {
    suite::SpoolRecord record;
    ASSERT_TRUE(suite::parse_record(suite::read_file(s.spool() + "/" + name), &record)) << name;
    if (record.values[suite::header_classification] == "fork/child/send") ++child_records;
  }
  EXPECT_EQ(child_records, children_sent);
  EXPECT_EQ(suite::entries_of(s.spool()).size(), static_cast<size_t>(children_sent + thread_sent));
}

// Hides /proc from this process and its children: a private mount
// namespace with an empty file system over /proc. Needs root.
bool hide_proc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

void need_proc_hiding() {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  if (suite::sanitized_build()) GTEST_SKIP() << "the sanitizer runtime needs /proc";
}

// Senders killed at points spread over their writes; without_proc runs
// them where /proc is hidden, so that they deliver through the fallback.
void killed_senders(bool without_proc) {
  // A body near the largest a record holds keeps each write in progress
  // long enough for kills to land inside it, not only between records.
  const std::string body = "begin\n" + std::string(48 * 1024, 'k') + "\nend";
  Sandbox s;
  s.use();
  s.opt_in_now();

  constexpr int kills = 40;
  for (int k = 0; k < kills; ++k) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      if (without_proc && !hide_proc()) _exit(3);
      vx_record* r = nullptr;
      if (vx_create_record(&r, 2, "test/kill/send", 1) != 0 || vx_set_payload(r, body.c_str()) != 0)
        _exit(1);
      (void)!write(ready[1], "x", 1);
      for (;;) vx_send_record(r);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Kill points spread over 0 to about 20 ms after the sender starts.
    struct timespec delay = {0, static_cast<long>((k * 7919 % 40) * 500000L)};
    nanosleep(&delay, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  size_t complete = 0;
  for (const auto& name : suite::entries_of(s.spool())) {
    // The record has no name until it is complete, so a killed sender
    // leaves no temporary file behind either; the fallback may leave its
    // hidden temporary file, never a partial record.
    if (without_proc && std::regex_match(name, std::regex("\\.vexa-[0-9a-f]{32}\\.tmp"))) continue;
    ASSERT_NE(name[0], '.') << "leftover temporary file " << name;
    suite::SpoolRecord record;
    ASSERT_TRUE(suite::parse_record(suite::read_file(s.spool() + "/" + name), &record)) << name;
    ASSERT_EQ(record.body, body) << name << " is a partial record";
    ++complete;
  }
  // The kills must not all have landed before the first record.
  EXPECT_GT(complete, 0u);
}

TEST(LibvexaDelivery, KilledSenderLeavesOnlyCompleteRecords) {
  killed_senders(false);
}

TEST(LibvexaDelivery, KilledSenderWithoutProcLeavesOnlyCompleteRecords) {
  need_proc_hiding();
  killed_senders(true);
}

// A thread with its own descriptor table (unshare(CLONE_FILES)) sends while
// the main thread holds unrelated files under the same numbers: the record
// linked in must be the one written, never one of those files.
TEST(LibvexaDelivery, ThreadWithItsOwnFileTableDeliversItsRecord) {
  Sandbox s;
  s.use();
  s.opt_in_now();
  const std::string unrelated = s.dir.file("unrelated");
  suite::write_file(unrelated, "UNRELATED");
  RecordPtr r = build(1, "thread/own/files", "the record");
  int status = vexa_test::in_child([&] {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 10;
    int sent = -1;
    std::thread sender([&] {
      char c;
      if (unshare(CLONE_FILES) != 0) return;
      (void)!write(ready[1], "r", 1);
      if (read(go[0], &c, 1) != 1) return;
      sent = vx_send_record(r.get());
    });
    char c;
    if (read(ready[0], &c, 1) != 1) return 11;
    for (int i = 0; i < 32; ++i) open(unrelated.c_str(), O_RDONLY | O_CLOEXEC);
    (void)!write(go[1], "g", 1);
    sender.join();
    return sent == 0 ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  const auto names = suite::entries_of(s.spool());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(suite::read_file(s.spool() + "/" + names[0]), vexa_test::joined(r.get()));
  struct stat st;
  ASSERT_EQ(stat(unrelated.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// Where /proc is missing, each record is written once: the library learns
// that before the first write and goes straight to the fallback. The bytes
// the sender wrote are read from its /proc entry outside its namespace.
TEST(LibvexaDelivery, WithoutProcEachRecordIsWrittenOnce) {
  need_proc_hiding();
  constexpr int records = 20;
  Sandbox s;
  s.use();
  s.opt_in_now();
  RecordPtr r = build(2, "no/proc/here", std::string(4000, 'p'));
  int done[2], release[2];
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(release), 0);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(done[0]);
    close(release[1]);
    int failed = hide_proc() ? 0 : 1;
    for (int i = 0; i < records && !failed; ++i) failed = vx_send_record(r.get()) != 0;
    char c = failed ? 'f' : 'k';
    (void)!write(done[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(done[1]);
  close(release[0]);
  char c = 0;
  ASSERT_EQ(read(done[0], &c, 1), 1);
  const std::string io = suite::read_file("/proc/" + std::to_string(pid) + "/io");
  close(release[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(c, 'k');

  const auto names = suite::entries_of(s.spool());
  ASSERT_EQ(names.size(), static_cast<size_t>(records));
  size_t record_bytes = 0;
  for (const auto& name : names) {
    const std::string text = suite::read_file(s.spool() + "/" + name);
    EXPECT_EQ(text, vexa_test::joined(r.get())) << name;
    record_bytes += text.size();
  }
  const size_t at = io.find("wchar: ");
  ASSERT_NE(at, std::string::npos) << io;
  const size_t written = std::stoul(io.substr(at + 7));
  // The records and the one byte of the pipe above; nothing written twice.
  EXPECT_GE(written, record_bytes);
  EXPECT_LT(written, record_bytes + 4000) << io;
}

TEST(LibvexaDelivery, UnwritableSpoolFailsWithoutLeavingFiles) {
  struct Case {
    const char* what;
    std::string spool_below;  // spool path relative to the test directory
    std::function<void(const suite::TempDir&)> prepare;
    int error;
  };
  const Case cases[] = {
      {"spool path below a regular file", "file/spool",
       [](const suite::TempDir& d) { suite::write_file(d.file("file"), "x"); }, -ENOTDIR},
      {"spool path is a regular file", "file",
       [](const suite::TempDir& d) { suite::write_file(d.file("file"), "x"); }, -ENOTDIR},
      {"parent of the spool missing", "missing/spool", [](const suite::TempDir&) {}, -ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    suite::TempDir dir;
    c.prepare(dir);
    std::string spool = dir.file(c.spool_below);
    suite::write_file(dir.file("conf"),
                      "spool_dir = " + spool + "\nopt_in_file = " + dir.file("conf") + "\n");
    ASSERT_EQ(vx_set_config_file(dir.file("conf").c_str()), 0);
    RecordPtr r = build(1, "a/b/c", "body");
    auto before = suite::entries_of(dir.path());
    EXPECT_EQ(vx_send_record(r.get()), c.error);
    EXPECT_EQ(suite::entries_of(dir.path()), before);
  }
}

TEST(LibvexaDelivery, FileSizeLimitFailsAndRemovesTheTemporaryFile) {
  // Root ignores directory permissions, but not a file-size limit.
  Sandbox s;
  s.use();
  s.opt_in_now();
  ASSERT_EQ(mkdir(s.spool().c_str(), 0700), 0);
  int status = vexa_test::in_child([] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    vx_record* r = nullptr;
    if (vx_create_record(&r, 1, "a/b/c", 1) != 0) return 101;
    if (vx_set_payload(r, std::string(32 * 1024, 'p').c_str()) != 0) return 102;
    int rc = vx_send_record(r);
    vx_free_record(r);
    return rc < 0 ? -rc : 103;
  });
  EXPECT_EQ(status, EFBIG);
  EXPECT_TRUE(suite::entries_of(s.spool()).empty());
}

TEST(LibvexaDelivery, RefusedConfigurationKeepsEarlierSettings) {
  Sandbox first;
  first.use();
  first.opt_in_now();
  suite::TempDir other;
  // Overrides only the spool directory; the opt-in file stays the first one.
  suite::write_file(other.file("spool-only.conf"), "spool_dir = " + other.file("spool") + "\n");
  ASSERT_EQ(vx_set_config_file(other.file("spool-only.conf").c_str()), 0);
  suite::write_file(other.file("bad.conf"),
                    "spool_dir = " + other.file("elsewhere") + "\nbogus = /x\n");
  EXPECT_NE(vx_set_config_file(other.file("bad.conf").c_str()), 0);
  EXPECT_NE(vx_set_config_file(other.file("missing.conf").c_str()), 0);
  EXPECT_NE(vx_set_config_file(nullptr), 0);

  RecordPtr r = build(1, "a/b/c", "body");
  ASSERT_EQ(vx_send_record(r.get()), 0);
  EXPECT_EQ(suite::entries_of(other.file("spool")).size(), 1u);
  EXPECT_TRUE(suite::entries_of(first.spool()).empty());
  EXPECT_FALSE(suite::file_exists(other.file("elsewhere")));

  unlink(first.opt_in().c_str());
  EXPECT_EQ(vx_send_record(r.get()), -111);
}

}  // namespace
