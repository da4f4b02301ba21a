// The spool as a multi-user machine has it: root lays it out, every user
// posts into it with vexa-record-gen and reads back only their own records,
// and nothing another user plants there can lead vexactl or the library
// astray (links, FIFOs, directories, control bytes).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "elf.h"
#include "file_holder.h"
#include "header_keys.h"
#include "process.h"
#include "record_file.h"
#include "record_limits.h"

namespace {

constexpr const char* as_nobody[] = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", "--"};
constexpr uid_t nobody_uid = 65534;
constexpr uid_t other_uid = 4242;  // a second user, who has no name
constexpr const char a_record_name[] =
    "20240101T000000.000000000Z-0123456789abcdef0123456789abcdef";
constexpr std::chrono::seconds hang_limit{10};

// A configuration whose spool and opt-in file lie some levels below a
// directory that every user can enter.
struct Machine {
  suite::TempDir dir;
  std::string spool() const { return dir.file("var/spool/vexa"); }
  std::string opt_in() const { return dir.file("etc/vexa/opt-in"); }
  std::string config() const { return dir.file("vexa.conf"); }
  Machine() {
    chmod(dir.path().c_str(), 0755);
    suite::write_file(config(), "spool_dir = " + spool() + "\nopt_in_file = " + opt_in() + "\n");
  }
};

suite::RunResult run_as(bool nobody, std::vector<std::string> argv, suite::RunOptions opts = {}) {
  if (nobody) argv.insert(argv.begin(), std::begin(as_nobody), std::end(as_nobody));
  static const std::string library_path = "LD_LIBRARY_PATH=" VEXA_LIB_DIR;
  opts.env.push_back(library_path);
  opts.timeout = hang_limit;
  return suite::run(argv, opts);
}

suite::RunResult ctl(const std::string& config, std::vector<std::string> args, bool nobody = false,
                     suite::RunOptions opts = {}) {
  std::vector<std::string> argv = {VEXACTL, "-f", config};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_as(nobody, argv, opts);
}

suite::RunResult post(const std::string& config, const std::string& classification,
                      const std::string& body, bool nobody = false, suite::RunOptions opts = {}) {
  return run_as(nobody, {RECORDGEN, "-f", config, "-c", classification, "-p", body}, opts);
}

std::vector<std::string> records_in(const std::string& spool) {
  std::vector<std::string> names;
  for (const auto& n : suite::entries_of(spool))
    if (n[0] != '.') names.push_back(n);
  return names;
}

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void need_root() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as root and as nobody";
}

// A record file as the library writes it, with the given classification
// and body.
std::string record_text(const std::string& classification, const std::string& body) {
  const char* values[] = {
      "1", nullptr, "3", "1", "0123456789abcdef0123456789abcdef", "2024-01-01T00:00:00Z"};
  std::string text;
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    const char* v = i < 6 ? values[i] : "unknown";
    text += std::string(vexa::header_keys[i]) + ": " + (i == 1 ? classification : v) + "\n";
  }
  return text + body;
}

TEST(SharedSpool, RootLaysItOutEveryUserPostsAndReadsOnlyTheirOwn) {
  need_root();
  Machine m;
  // A restrictive umask must not leave a spool that nobody else can use.
  const mode_t saved = umask(0277);
  auto r = ctl(m.config(), {"opt-in"});
  umask(saved);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat spool = stat_of(m.spool());
  EXPECT_TRUE(S_ISDIR(spool.st_mode));
  EXPECT_EQ(spool.st_mode & 07777, 01777u);
  EXPECT_EQ(spool.st_uid, 0u);
  EXPECT_EQ(spool.st_gid, 0u);
  EXPECT_TRUE(S_ISREG(stat_of(m.opt_in()).st_mode));

  ASSERT_EQ(post(m.config(), "root/own/record", "root secret").status, 0);
  r = post(m.config(), "app/user/test", "hi", true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const auto names = records_in(m.spool());
  ASSERT_EQ(names.size(), 2u);
  std::string mine, roots;
  for (const auto& n : names) {
    struct stat st = stat_of(m.spool() + "/" + n);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
    (st.st_uid == nobody_uid ? mine : roots) = n;
  }
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(roots.empty());

  r = ctl(m.config(), {"list"}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  auto listed = suite::lines(r.out);
  ASSERT_EQ(listed.size(), 1u) << r.out;
  EXPECT_EQ(listed[0].rfind(mine + "\t", 0), 0u);
  EXPECT_NE(listed[0].find("\tapp/user/test\t1"), std::string::npos) << listed[0];

  r = ctl(m.config(), {"show", mine}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, suite::read_file(m.spool() + "/" + mine));
  r = ctl(m.config(), {"show", roots}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vexactl: cannot show " + roots + ": belongs to another user\n");

  r = ctl(m.config(), {"status"}, true);
  EXPECT_NE(r.out.find("\nrecords: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ncan post: yes\n"), std::string::npos) << r.out;

  EXPECT_EQ(suite::lines(ctl(m.config(), {"list"}).out).size(), 2u);

  // Changing the opt-in state stays root's, and the user is told so.
  for (const char* command : {"opt-out", "opt-in"}) {
    SCOPED_TRACE(command);
    r = ctl(m.config(), {command}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vexactl: changing the opt-in state is root's job: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(m.opt_in() + ": Permission denied\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(suite::file_exists(m.opt_in()));
}

// The first send creates a missing spool: root's shared, anyone else's
// private, and usable afterwards whatever the sender's umask.
TEST(SharedSpool, FirstSendLaysOutTheSpoolWhateverTheUmask) {
  need_root();
  for (bool by_nobody : {false, true}) {
    SCOPED_TRACE(by_nobody ? "sent by nobody" : "sent by root");
    Machine m;
    for (const char* dir : {"var", "var/spool", "etc", "etc/vexa"})
      mkdir(m.dir.file(dir).c_str(), 0755);
    if (by_nobody) {
      ASSERT_EQ(chown(m.dir.file("var/spool").c_str(), nobody_uid, 0), 0);
    }
    suite::write_file(m.opt_in(), "");
    const mode_t saved = umask(0277);
    auto r = post(m.config(), "a/b/c", "first", by_nobody);
    umask(saved);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat spool = stat_of(m.spool());
    EXPECT_EQ(spool.st_mode & 07777, by_nobody ? 0700u : 01777u);
    EXPECT_EQ(spool.st_uid, by_nobody ? nobody_uid : 0u);
    // The record as well: readable and writable by its sender, whatever the umask.
    for (const auto& name : records_in(m.spool()))
      EXPECT_EQ(stat_of(m.spool() + "/" + name).st_mode & 07777, 0600u) << name;
    // The sender again, and for root's spool another user too.
    EXPECT_EQ(post(m.config(), "a/b/c", "second", by_nobody).status, 0);
    if (!by_nobody) {
      EXPECT_EQ(post(m.config(), "a/b/c", "third", true).status, 0);
    }
    EXPECT_EQ(records_in(m.spool()).size(), by_nobody ? 2u : 3u);
  }
}

// The root of a user namespace that nobody made is nobody outside: a spool
// that it lays out, by its first send or by opt-in, is its own private one,
// not a shared spool that belongs to nobody.
TEST(SharedSpool, RootOfAUserNamespaceLaysOutAPrivateSpool) {
  need_root();
  for (bool by_opt_in : {false, true}) {
    SCOPED_TRACE(by_opt_in ? "opt-in" : "first send");
    Machine m;
    for (const char* dir : {"var", "var/spool", "etc", "etc/vexa"}) {
      mkdir(m.dir.file(dir).c_str(), 0755);
      ASSERT_EQ(chown(m.dir.file(dir).c_str(), nobody_uid, 0), 0);
    }
    // The machine's root has no uid in that namespace, so only nobody's own
    // opt-in file can count there.
    if (!by_opt_in) {
      suite::write_file(m.opt_in(), "");
      ASSERT_EQ(chown(m.opt_in().c_str(), nobody_uid, 0), 0);
    }
    std::vector<std::string> argv = {"/usr/bin/unshare", "--map-root-user"};
    if (by_opt_in) {
      argv.insert(argv.end(), {VEXACTL, "-f", m.config(), "opt-in"});
    } else {
      argv.insert(argv.end(), {RECORDGEN, "-f", m.config(), "-c", "a/b/c", "-p", "x"});
    }
    auto r = run_as(true, argv);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat spool = stat_of(m.spool());
    EXPECT_EQ(spool.st_mode & 07777, 0700u);
    EXPECT_EQ(spool.st_uid, nobody_uid);
  }
}

TEST(SharedSpool, OptInRepairsRootsOldPrivateSpool) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(chmod(m.spool().c_str(), 0700), 0);
  EXPECT_NE(post(m.config(), "a/b/c", "x", true).status, 0);
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  EXPECT_EQ(stat_of(m.spool()).st_mode & 07777, 01777u);
  EXPECT_EQ(post(m.config(), "a/b/c", "x", true).status, 0);
}

TEST(SharedSpool, DebugLinesNameTheCallThePathAndTheReason) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(chmod(m.spool().c_str(), 0700), 0);
  suite::RunOptions debug;
  debug.env = {"LIBVEXA_DEBUG=1"};
  suite::RunOptions quiet;
  quiet.unset_env = {"LIBVEXA_DEBUG"};

  // Silent without the variable: the generator's own behaviour.
  auto r = post(m.config(), "a/b/c", "x", true, quiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  r = post(m.config(), "a/b/c", "x", true, debug);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vexa: send: cannot create record in " + m.spool() + ": Permission denied\n");

  // What the generator's rule lets through but a header line cannot carry.
  r = post(m.config(), "a/b\tx/c", "x", false, quiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  r = post(m.config(), "a/b\tx/c", "x", false, debug);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vexa: create: classification holds control byte 0x09 at position 3, which a record "
            "header line cannot carry\n");

  ASSERT_EQ(ctl(m.config(), {"opt-out"}).status, 0);
  r = post(m.config(), "a/b/c", "x", false, debug);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vexa: send: not opted in: opt-in file " + m.opt_in() +
                       ": it does not exist\nUnable to send record. Make sure to opt-in to "
                       "telemetry first 'vexactl opt-in'\n");
}

// Spools that would let someone else read, swap or remove records.
TEST(SharedSpool, UnsafeSpoolDirectoriesAreRefused) {
  need_root();
  struct Case {
    const char* what;
    void (*make)(const std::string& spool, const std::string& elsewhere);
    const char* reason;
  };
  const Case cases[] = {
      {"a symbolic link",
       [](const std::string& spool, const std::string& elsewhere) {
         mkdir(elsewhere.c_str(), 01777);
         ASSERT_EQ(symlink(elsewhere.c_str(), spool.c_str()), 0);
       },
       "it is a symbolic link"},
      {"writable by all, not sticky",
       [](const std::string& spool, const std::string&) {
         mkdir(spool.c_str(), 0700);
         chmod(spool.c_str(), 0777);
       },
       "it is writable by others and not sticky"},
      {"writable by its group, not sticky",
       [](const std::string& spool, const std::string&) {
         mkdir(spool.c_str(), 0700);
         chmod(spool.c_str(), 0770);
       },
       "it is writable by others and not sticky"},
      {"owned by another user",
       [](const std::string& spool, const std::string&) {
         mkdir(spool.c_str(), 01777);
         ASSERT_EQ(chown(spool.c_str(), nobody_uid, 0), 0);
       },
       "it belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    suite::TempDir dir;
    const std::string spool = dir.file("spool"), elsewhere = dir.file("elsewhere");
    suite::write_file(dir.file("opt-in"), "");
    suite::write_file(dir.file("conf"),
                      "spool_dir = " + spool + "\nopt_in_file = " + dir.file("opt-in") + "\n");
    c.make(spool, elsewhere);
    suite::RunOptions debug;
    debug.env = {"LIBVEXA_DEBUG=1"};
    auto r = post(dir.file("conf"), "a/b/c", "x", false, debug);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexa: send: refusing spool directory " + spool + ": " + c.reason + "\n");
    EXPECT_TRUE(records_in(spool).empty());
    EXPECT_TRUE(records_in(elsewhere).empty());
    for (const char* command : {"list", "opt-in"}) {
      r = ctl(dir.file("conf"), {command});
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.err, "vexactl: refusing spool directory " + spool + ": " + c.reason + "\n");
    }
    // status still reports, and says why nothing can be posted or counted.
    r = ctl(dir.file("conf"), {"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\nrecords: unknown (") + c.reason + ")\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("\ncan post: no (") + c.reason + ")\n"), std::string::npos)
        << r.out;
  }
}

// Runs plant as nobody in a child process; true when it returned true.
bool as_nobody_do(bool (*plant)(const std::string& where), const std::string& where) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = setresgid(nobody_uid, nobody_uid, nobody_uid) == 0 &&
              setresuid(nobody_uid, nobody_uid, nobody_uid) == 0 && plant(where);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

constexpr char opt_in_hint[] =
    "Unable to send record. Make sure to opt-in to telemetry first 'vexactl opt-in'\n";

// A machine whose opt-in file lies in a directory that every user can
// write in, sticky as /tmp is.
struct SharedOptIn {
  suite::TempDir dir;
  std::string shared() const { return dir.file("shared"); }
  std::string opt_in() const { return dir.file("shared/opt-in"); }
  std::string spool() const { return dir.file("spool"); }
  std::string config() const { return dir.file("vexa.conf"); }
  SharedOptIn() {
    chmod(dir.path().c_str(), 0755);
    mkdir(shared().c_str(), 0700);
    chmod(shared().c_str(), 01777);
    suite::write_file(config(), "spool_dir = " + spool() + "\nopt_in_file = " + opt_in() + "\n");
  }
};

// What another user can put at the opt-in path, before root ever opts in or
// after root opted out: none of it counts as opted in, for vexactl or for
// the library, and root's opt-in refuses it instead of calling it its own.
TEST(SharedSpool, OptInFilesThatAnotherUserPlantsDoNotCount) {
  need_root();
  struct Case {
    const char* what;
    bool (*plant)(const std::string& opt_in);  // run as nobody
    const char* reason;
  };
  const std::string nobodys = "it belongs to another user (uid " + std::to_string(nobody_uid) + ")";
  const Case cases[] = {
      {"a regular file", [](const std::string& opt_in) { return creat(opt_in.c_str(), 0644) >= 0; },
       nobodys.c_str()},
      {"a file that all may write",
       [](const std::string& opt_in) {
         return creat(opt_in.c_str(), 0666) >= 0 && chmod(opt_in.c_str(), 0666) == 0;
       },
       nobodys.c_str()},
      {"a link to a file of root's",
       [](const std::string& opt_in) { return symlink("/etc/passwd", opt_in.c_str()) == 0; },
       "it is a symbolic link"},
      {"a FIFO", [](const std::string& opt_in) { return mkfifo(opt_in.c_str(), 0666) == 0; },
       "it is not a regular file"},
      {"a directory", [](const std::string& opt_in) { return mkdir(opt_in.c_str(), 0777) == 0; },
       "it is not a regular file"},
  };
  suite::RunOptions debug;
  debug.env = {"LIBVEXA_DEBUG=1"};
  for (const auto& c : cases) {
    for (bool after_opt_out : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (after_opt_out ? ", after root opted out" : ""));
      SharedOptIn m;
      if (after_opt_out) {
        ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
        ASSERT_EQ(ctl(m.config(), {"opt-out"}).status, 0);
      }
      ASSERT_TRUE(as_nobody_do(c.plant, m.opt_in()));

      const std::string named = "opt-in file " + m.opt_in() + ": " + c.reason;
      auto r = ctl(m.config(), {"status"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.rfind("opted in: no (" + named + ")\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("\ncan post: no (not opted in)\n"), std::string::npos) << r.out;

      r = post(m.config(), "a/b/c", "x", false, debug);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vexa: send: not opted in: " + named + "\n" + opt_in_hint);
      EXPECT_TRUE(records_in(m.spool()).empty());

      r = ctl(m.config(), {"opt-in"});
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vexactl: refusing opt-in " + named.substr(7) + "\n");
      // Still nobody's thing, and still no opt-in.
      EXPECT_EQ(stat_of(m.opt_in()).st_uid, nobody_uid);
      EXPECT_EQ(ctl(m.config(), {"status"}).out.rfind("opted in: no (", 0), 0u);
    }
  }
}

// A file of root's with a second name is not the opt-in either: the other
// name could be anywhere, and anyone's to remove.
TEST(SharedSpool, AnOptInFileWithTwoLinksDoesNotCount) {
  need_root();
  SharedOptIn m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(link(m.opt_in().c_str(), m.dir.file("second-name").c_str()), 0);
  const std::string named = "opt-in file " + m.opt_in() + ": it has more than one link";
  EXPECT_EQ(ctl(m.config(), {"status"}).out.rfind("opted in: no (" + named + ")\n", 0), 0u);
  suite::RunOptions debug;
  debug.env = {"LIBVEXA_DEBUG=1"};
  auto r = post(m.config(), "a/b/c", "x", false, debug);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vexa: send: not opted in: " + named + "\n" + opt_in_hint);
  r = ctl(m.config(), {"opt-in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vexactl: refusing opt-in " + named.substr(7) + "\n");
}

// Directories on the way to the spool or to the opt-in file that someone
// else could change: a link that another user planted (root's opt-in used
// to make the missing directories wherever it pointed), and directories
// that group or others may write in without the sticky bit. Refused by
// vexactl and the library alike, naming the path and what is wrong on the
// way, and nothing is made through them.
TEST(SharedSpool, DirectoriesOnTheWayThatOthersCanChangeAreRefused) {
  need_root();
  struct Case {
    const char* what;
    // Makes the directory "on-the-way" in dir; what it leads to, if
    // anywhere, is dir/target.
    void (*make)(const std::string& dir);
    const char* rule;
  };
  const Case cases[] = {
      {"another user's link in a sticky directory",
       [](const std::string& dir) {
         ASSERT_TRUE(as_nobody_do(
             [](const std::string& d) {
               return mkdir((d + "/target").c_str(), 0755) == 0 &&
                      symlink((d + "/target").c_str(), (d + "/on-the-way").c_str()) == 0;
             },
             dir));
       },
       "is a symbolic link that belongs to another user"},
      {"another user's relative link",
       [](const std::string& dir) {
         ASSERT_TRUE(as_nobody_do(
             [](const std::string& d) {
               return mkdir((d + "/target").c_str(), 0755) == 0 &&
                      symlink("target", (d + "/on-the-way").c_str()) == 0;
             },
             dir));
       },
       "is a symbolic link that belongs to another user"},
      {"writable by all, not sticky",
       [](const std::string& dir) {
         mkdir((dir + "/on-the-way").c_str(), 0700);
         chmod((dir + "/on-the-way").c_str(), 0777);
       },
       "is writable by others and not sticky"},
      {"root's own, writable by its group, not sticky",
       [](const std::string& dir) {
         mkdir((dir + "/on-the-way").c_str(), 0700);
         chmod((dir + "/on-the-way").c_str(), 0770);
       },
       "is writable by others and not sticky"},
  };
  suite::RunOptions debug;
  debug.env = {"LIBVEXA_DEBUG=1"};
  for (const auto& c : cases) {
    for (bool spool_below : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (spool_below ? ", spool below" : ", opt-in file below"));
      suite::TempDir top;
      chmod(top.path().c_str(), 0755);
      const std::string shared = top.file("shared");
      mkdir(shared.c_str(), 0700);
      chmod(shared.c_str(), 01777);
      c.make(shared);
      const std::string way = shared + "/on-the-way";
      // The missing directories below are what opt-in would make.
      const std::string below = way + (spool_below ? "/var/spool/vexa" : "/etc/vexa/opt-in");
      const std::string spool = spool_below ? below : top.file("spool");
      const std::string opt_in = spool_below ? top.file("opt-in") : below;
      if (spool_below) suite::write_file(opt_in, "");
      const std::string conf = top.file("vexa.conf");
      suite::write_file(conf, "spool_dir = " + spool + "\nopt_in_file = " + opt_in + "\n");
      const std::string what = spool_below ? "spool directory " : "opt-in file ";
      const std::string reason = way + " " + c.rule;

      auto r = ctl(conf, {"opt-in"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vexactl: refusing " + what + below + ": " + reason + "\n");

      r = post(conf, "a/b/c", "x", false, debug);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, spool_below
                           ? "vexa: send: refusing spool directory " + spool + ": " + reason + "\n"
                           : "vexa: send: not opted in: opt-in file " + opt_in + ": " + reason +
                                 "\n" + opt_in_hint);

      r = ctl(conf, {"status"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(
          r.out.find(spool_below ? "\nrecords: unknown (" + reason + ")\n"
                                 : "opted in: no (opt-in file " + opt_in + ": " + reason + ")\n"),
          std::string::npos)
          << r.out;
      if (spool_below) {
        r = ctl(conf, {"list"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexactl: refusing spool directory " + spool + ": " + reason + "\n");
      }
      // Nothing was made through the link or in the open directory.
      const std::string made_in = suite::file_exists(shared + "/target") ? shared + "/target" : way;
      EXPECT_EQ(suite::entries_of(made_in), std::vector<std::string>{}) << made_in;

      // Nor does opt-out remove a file of root's that the way leads to.
      if (!spool_below) {
        const std::string file = made_in + "/etc/vexa/opt-in";
        mkdir((made_in + "/etc").c_str(), 0755);
        mkdir((made_in + "/etc/vexa").c_str(), 0755);
        suite::write_file(file, "");
        r = ctl(conf, {"opt-out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vexactl: refusing opt-in file " + below + ": " + reason + "\n");
        EXPECT_TRUE(suite::file_exists(file));
      }
    }
  }
}

// Links on the way that only root or the caller can have put there are
// followed, as system links such as /var/run -> /run must be; so are the
// caller's own, in a sticky directory.
TEST(SharedSpool, LinksOfRootOrOfTheCallerOnTheWayAreFollowed) {
  need_root();
  for (bool by_nobody : {false, true}) {
    SCOPED_TRACE(by_nobody ? "nobody's link, nobody posts" : "root's link, root opts in and posts");
    suite::TempDir top;
    chmod(top.path().c_str(), 0755);
    const std::string shared = top.file("shared"), way = shared + "/on-the-way";
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), by_nobody ? 01777 : 0755);
    const auto plant = [](const std::string& d) {
      return mkdir((d + "/target").c_str(), 0755) == 0 &&
             symlink("target", (d + "/on-the-way").c_str()) == 0;
    };
    if (by_nobody)
      ASSERT_TRUE(as_nobody_do(plant, shared));
    else
      ASSERT_TRUE(plant(shared));
    const std::string conf = top.file("vexa.conf");
    suite::write_file(conf, "spool_dir = " + way + "/spool\nopt_in_file = " + way + "/opt-in\n");
    if (by_nobody) {
      ASSERT_TRUE(
          as_nobody_do([](const std::string& opt_in) { return creat(opt_in.c_str(), 0644) >= 0; },
                       shared + "/target/opt-in"));
    } else {
      auto r = ctl(conf, {"opt-in"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "opted in\n");
    }
    EXPECT_EQ(ctl(conf, {"status"}, by_nobody).out.rfind("opted in: yes\n", 0), 0u);
    auto r = post(conf, "a/b/c", "x", by_nobody);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records_in(shared + "/target/spool").size(), 1u);
  }
}

// Root's list while another user swaps the entries under record names
// between records, links to a root-only file and FIFOs, as fast as it can:
// list must neither print that file nor hang, whenever a swap lands between
// its look at an entry and its open.
TEST(SharedSpool, ListNeitherFollowsNorHangsOnSwappedEntries) {
  Machine m;
  mkdir(m.dir.file("var").c_str(), 0755);
  mkdir(m.dir.file("var/spool").c_str(), 0755);
  mkdir(m.spool().c_str(), 01777);
  const std::string secret = m.dir.file("secret");
  suite::write_file(secret, record_text("TOP/SECRET/line", "root only\n"));
  chmod(secret.c_str(), 0600);
  constexpr int contested = 30;
  std::vector<std::string> targets;
  for (int i = 0; i < contested; ++i) {
    std::string name = a_record_name;
    name.replace(27, 2, std::to_string(10 + i));
    targets.push_back(m.spool() + "/" + name);
    suite::write_file(targets.back(), record_text("ok/ok/ok", ""));
  }
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string link = m.spool() + "/.l", fifo = m.spool() + "/.f", file = m.spool() + "/.r";
    for (unsigned round = 0; !stop; ++round) {
      for (const auto& target : targets) {
        suite::write_file(file, record_text("ok/ok/ok", ""));
        rename(file.c_str(), target.c_str());
        if (round % 8 == 7) {
          mkfifo(fifo.c_str(), 0666);
          rename(fifo.c_str(), target.c_str());
        } else {
          (void)!symlink(secret.c_str(), link.c_str());
          rename(link.c_str(), target.c_str());
        }
      }
    }
  });
  int hangs = 0, leaks = 0;
  for (int i = 0; i < 200 && !hangs && !leaks; ++i) {
    auto r = ctl(m.config(), {"list"});
    hangs += r.timed_out;
    leaks += r.out.find("SECRET") != std::string::npos;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(hangs, 0);
  EXPECT_EQ(leaks, 0);
}

TEST(SharedSpool, PlantedEntriesUnderRecordNamesAreNotRecords) {
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  const std::string secret = m.dir.file("secret");
  suite::write_file(secret, record_text("TOP/SECRET/x", "secret"));
  std::string link = a_record_name, fifo = a_record_name, dir = a_record_name;
  link[30] = '1';
  fifo[30] = '2';
  dir[30] = '3';
  ASSERT_EQ(symlink(secret.c_str(), (m.spool() + "/" + link).c_str()), 0);
  ASSERT_EQ(mkfifo((m.spool() + "/" + fifo).c_str(), 0666), 0);
  ASSERT_EQ(mkdir((m.spool() + "/" + dir).c_str(), 0700), 0);
  ASSERT_EQ(post(m.config(), "real/one/record", "x").status, 0);

  auto r = ctl(m.config(), {"list"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(suite::lines(r.out).size(), 1u) << r.out;
  EXPECT_NE(r.out.find("real/one/record"), std::string::npos);
  const struct {
    std::string name;
    const char* reason;
  } planted[] = {
      {link, "is a symbolic link"}, {fifo, "not a regular file"}, {dir, "Is a directory"}};
  for (const auto& p : planted) {
    SCOPED_TRACE(p.name);
    EXPECT_NE(r.err.find("vexactl: skipping " + p.name + ": " + p.reason + "\n"), std::string::npos)
        << r.err;
    auto shown = ctl(m.config(), {"show", p.name});
    EXPECT_FALSE(shown.timed_out);
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "vexactl: cannot show " + p.name + ": " + p.reason + "\n");
  }
}

// Tells which of the watched files something opened since the last look.
struct OpenWatch {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::vector<std::pair<int, std::string>> watched;
  ~OpenWatch() { close(fd); }
  void add(const std::string& path, const std::string& label) {
    int wd = inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
    ASSERT_GE(wd, 0) << path << ": " << strerror(errno);
    watched.emplace_back(wd, label);
  }
  std::vector<std::string> opened() {
    std::vector<std::string> labels;
    alignas(struct inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<struct inotify_event*>(p);
        for (const auto& [wd, label] : watched)
          if (wd == event->wd) labels.push_back(label);
        p += sizeof *event + event->len;
      }
    }
    return labels;
  }
};

std::string record_name(int n) {
  std::string name = a_record_name;
  name.replace(27, 4, std::to_string(1000 + n));
  return name;
}

// What root's list, status and show make of entries under record names
// that a user can plant without any privilege: each is named with its
// reason, none is listed, shown or counted, and none is ever opened.
TEST(SharedSpool, EntriesThatAreNotRecordsAreNamedAndNeverOpened) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(post(m.config(), "real/one/record", "x").status, 0);
  const std::string secret = m.dir.file("shadow");
  suite::write_file(secret, record_text("TOP/SECRET/x", "root:$6$hash"));
  chmod(secret.c_str(), 0600);
  // The largest record a reader takes, and one byte more.
  const std::string largest = record_text("edge/size/max", "");
  const std::string at_limit = largest + std::string(vexa::record_max_size - largest.size(), 'b');

  const std::string too_large = std::string("is larger than 64 KiB, the most a record may hold");
  struct Planted {
    const char* what;
    std::string name;
    std::string reason;
  };
  const Planted planted[] = {
      {"hard link to a root-only file", record_name(1), "has more than one link"},
      {"character device", record_name(2), "not a regular file"},
      {"FIFO", record_name(3), "not a regular file"},
      {"one byte over the limit", record_name(4), too_large},
      {"sparse file of 1 TiB", record_name(5), too_large},
  };
  const auto at = [&](const Planted& p) { return m.spool() + "/" + p.name; };
  ASSERT_EQ(link(secret.c_str(), at(planted[0]).c_str()), 0);
  ASSERT_EQ(mknod(at(planted[1]).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << strerror(errno);
  ASSERT_EQ(mkfifo(at(planted[2]).c_str(), 0666), 0);
  suite::write_file(at(planted[3]), at_limit + "b");
  suite::write_file(at(planted[4]), largest);
  ASSERT_EQ(truncate(at(planted[4]).c_str(), off_t{1} << 40), 0);
  suite::write_file(m.spool() + "/" + record_name(6), at_limit);

  OpenWatch watch;
  for (const auto& p : planted) watch.add(at(p), p.what);
  auto r = ctl(m.config(), {"list"});
  EXPECT_EQ(r.status, 0);
  const auto listed = suite::lines(r.out);
  ASSERT_EQ(listed.size(), 2u) << r.out;
  EXPECT_NE(listed[0].find("\tedge/size/max\t"), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find("\treal/one/record\t"), std::string::npos) << listed[1];
  const std::string list_err = r.err;
  r = ctl(m.config(), {"status"});
  EXPECT_NE(r.out.find("\nrecords: 2\n"), std::string::npos) << r.out;
  const std::string status_err = r.err;
  for (const auto& p : planted) {
    SCOPED_TRACE(p.what);
    const std::string named = "vexactl: skipping " + p.name + ": " + p.reason + "\n";
    EXPECT_NE(list_err.find(named), std::string::npos) << list_err;
    EXPECT_NE(status_err.find(named), std::string::npos) << status_err;
    r = ctl(m.config(), {"show", p.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vexactl: cannot show " + p.name + ": " + p.reason + "\n");
  }
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  EXPECT_EQ(ctl(m.config(), {"show", record_name(6)}).out, at_limit);
}

// prune with every record over the limit: root removes everyone's records,
// a user only their own, and neither removes, opens or waits on what is not
// a record, although those entries carry the oldest names.
TEST(SharedSpool, PruneRemovesRecordsOfTheCallerAndNothingElse) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  suite::write_file(m.config(), suite::read_file(m.config()) + "spool_max_size = 0\n");
  ASSERT_EQ(post(m.config(), "root/own/record", "r").status, 0);
  ASSERT_EQ(post(m.config(), "user/own/record", "u1", true).status, 0);
  ASSERT_EQ(post(m.config(), "user/own/record", "u2", true).status, 0);
  const std::string theirs = m.spool() + "/" + record_name(9);
  suite::write_file(theirs, record_text("their/own/record", "o"));
  ASSERT_EQ(chown(theirs.c_str(), other_uid, other_uid), 0);

  // What nobody plants; the hard link's other name and the link's target
  // are root's.
  const std::string secret = m.dir.file("secret");
  suite::write_file(secret, record_text("TOP/SECRET/x", "root only"));
  chmod(secret.c_str(), 0600);
  const std::string too_large = "is larger than 64 KiB, the most a record may hold";
  struct Planted {
    const char* what;
    std::string name;
    std::string reason;
    bool roots;  // the entry's owner as the directory says it: root (or nobody)
  };
  const Planted planted[] = {
      {"symbolic link", record_name(1), "is a symbolic link", false},
      {"FIFO", record_name(2), "not a regular file", false},
      {"hard link to a file of root's", record_name(3), "has more than one link", true},
      {"directory", record_name(4), "Is a directory", false},
      {"sparse file of 1 TiB", record_name(5), too_large, false},
  };
  const auto at = [&](const Planted& p) { return m.spool() + "/" + p.name; };
  ASSERT_EQ(symlink(secret.c_str(), at(planted[0]).c_str()), 0);
  ASSERT_EQ(mkfifo(at(planted[1]).c_str(), 0666), 0);
  ASSERT_EQ(link(secret.c_str(), at(planted[2]).c_str()), 0);
  ASSERT_EQ(mkdir(at(planted[3]).c_str(), 0700), 0);
  suite::write_file(at(planted[4]), "");
  ASSERT_EQ(truncate(at(planted[4]).c_str(), off_t{1} << 40), 0);
  for (const auto& p : planted) {
    if (!p.roots) {
      ASSERT_EQ(lchown(at(p).c_str(), nobody_uid, 65534), 0) << p.what;
    }
  }
  OpenWatch watch;
  for (size_t i = 1; i < std::size(planted); ++i) watch.add(at(planted[i]), planted[i].what);
  watch.add(secret, "the link's target");

  std::vector<std::string> records;
  for (const auto& n : records_in(m.spool()))
    if (S_ISREG(stat_of(m.spool() + "/" + n).st_mode) &&
        stat_of(m.spool() + "/" + n).st_nlink == 1 && n != planted[4].name)
      records.push_back(n);
  ASSERT_EQ(records.size(), 4u);
  const auto owned_by = [&](uid_t uid) {
    std::vector<std::string> names;
    for (const auto& n : records)
      if (suite::file_exists(m.spool() + "/" + n) && stat_of(m.spool() + "/" + n).st_uid == uid)
        names.push_back(n);
    return names;
  };
  ASSERT_EQ(owned_by(nobody_uid).size(), 2u);
  // Each planted entry is still there, as it was, the link's target too;
  // each is named, unless it is another user's; nothing was opened.
  const auto expect_planted_kept = [&](const suite::RunResult& r, bool by_root) {
    size_t named = 0;
    for (const auto& p : planted) {
      SCOPED_TRACE(p.what);
      struct stat st;
      EXPECT_EQ(lstat(at(p).c_str(), &st), 0);
      const bool told =
          r.err.find("vexactl: skipping " + p.name + ": " + p.reason + "\n") != std::string::npos;
      EXPECT_EQ(told, by_root || !p.roots) << r.err;
      named += told;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(named)) << r.err;
    EXPECT_EQ(stat_of(secret).st_nlink, 2u);
    EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  };

  // nobody's own two records go; root's and the other user's stay, without
  // a word.
  auto r = ctl(m.config(), {"prune"}, true);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pruned 2 records (8192 bytes)\n");
  EXPECT_EQ(owned_by(nobody_uid), std::vector<std::string>{});
  EXPECT_EQ(owned_by(0).size(), 1u);
  EXPECT_EQ(owned_by(other_uid).size(), 1u);
  expect_planted_kept(r, false);

  // Root's prune takes the other two records, every user's.
  r = ctl(m.config(), {"prune"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pruned 2 records (8192 bytes)\n");
  EXPECT_EQ(owned_by(0), std::vector<std::string>{});
  EXPECT_EQ(owned_by(other_uid), std::vector<std::string>{});
  expect_planted_kept(r, true);
  EXPECT_EQ(suite::read_file(secret), record_text("TOP/SECRET/x", "root only"));
}

// show gives a user their own records only, as list does, also when
// another user's file under a record name is readable by everyone.
TEST(SharedSpool, ShowGivesAUserTheirOwnRecordsOnly) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(post(m.config(), "mine/own/record", "x", true).status, 0);
  const std::string theirs = m.spool() + "/" + a_record_name;
  suite::write_file(theirs, record_text("their/own/record", "private"));
  ASSERT_EQ(chown(theirs.c_str(), other_uid, other_uid), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);

  auto r = ctl(m.config(), {"show", a_record_name}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            std::string("vexactl: cannot show ") + a_record_name + ": belongs to another user\n");
  // The other user's entries are no business of this user's list: not a word.
  r = ctl(m.config(), {"list"}, true);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(suite::lines(r.out).size(), 1u) << r.out;
  EXPECT_NE(r.out.find("mine/own/record"), std::string::npos);
  // Root sees both.
  EXPECT_EQ(suite::lines(ctl(m.config(), {"list"}).out).size(), 2u);
}

// A user who holds a write lease on their record makes every open of it by
// someone else fail (or wait, without O_NONBLOCK). Root's list and status
// say so and agree on what they count.
TEST(SharedSpool, ARecordUnderALeaseIsReportedAndCountedAlike) {
  need_root();
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(post(m.config(), "plain/root/record", "x").status, 0);
  ASSERT_EQ(post(m.config(), "leased/user/record", "y", true).status, 0);
  std::string leased;
  for (const auto& n : records_in(m.spool()))
    if (stat_of(m.spool() + "/" + n).st_uid == nobody_uid) leased = n;
  ASSERT_FALSE(leased.empty());

  const std::string path = m.spool() + "/" + leased;
  suite::FileHolder holder(path, nobody_uid, suite::Hold::write_lease);
  ASSERT_TRUE(holder.held()) << "the owner could not take a write lease";
  auto list = ctl(m.config(), {"list"});
  auto status = ctl(m.config(), {"status"});
  const std::string named = "vexactl: skipping " + leased + ": " + strerror(EWOULDBLOCK) + "\n";
  EXPECT_FALSE(list.timed_out);
  EXPECT_EQ(list.err, named);
  EXPECT_EQ(status.err, named);
  const auto listed = suite::lines(list.out);
  EXPECT_EQ(listed.size(), 1u) << list.out;
  EXPECT_NE(status.out.find("\nrecords: " + std::to_string(listed.size()) + "\n"),
            std::string::npos)
      << status.out;
}

// Runs vexactl with its standard output on a terminal (in raw mode, so
// that what it wrote arrives unchanged) and returns what it wrote.
std::string on_terminal(const std::vector<std::string>& argv) {
  struct termios raw = {};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  return out;
}

TEST(SharedSpool, ControlBytesReachATerminalOnlyEscaped) {
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  const std::string body = "title \x1b]0;pwned\x07 clear \x1b[2J back\\slash\tkept\nend \xff";
  const std::string text = record_text("a/\x1b[31mred\t/c", body);
  suite::write_file(m.spool() + "/" + a_record_name, text);

  auto r = ctl(m.config(), {"list"});
  EXPECT_EQ(r.out,
            std::string(a_record_name) + "\t2024-01-01T00:00:00Z\ta/\\x1b[31mred\\x09/c\t3\n");

  // A pipe gets the record as stored, as does --raw on a terminal.
  EXPECT_EQ(ctl(m.config(), {"show", a_record_name}).out, text);
  EXPECT_EQ(on_terminal({VEXACTL, "-f", m.config(), "show", "--raw", a_record_name}), text);

  // On a terminal: escaped, and ended with a line end the body lacks.
  const std::string shown = on_terminal({VEXACTL, "-f", m.config(), "show", a_record_name});
  const std::string escaped_body =
      "title \\x1b]0;pwned\\x07 clear \\x1b[2J back\\\\slash\tkept\nend \\xff\n";
  ASSERT_GE(shown.size(), escaped_body.size());
  EXPECT_EQ(shown.substr(shown.size() - escaped_body.size()), escaped_body);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

TEST(SharedSpool, ShowOnATerminalEndsTheLineOnlyWhenTheBodyDoesNot) {
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  const struct {
    std::string body;
    const char* added;
  } cases[] = {{"no line end", "\n"}, {"line end\n", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string text = record_text("a/b/c", c.body);
    suite::write_file(m.spool() + "/" + a_record_name, text);
    EXPECT_EQ(on_terminal({VEXACTL, "-f", m.config(), "show", a_record_name}), text + c.added);
    // A pipe gets the bytes as stored.
    EXPECT_EQ(ctl(m.config(), {"show", a_record_name}).out, text);
  }
}

// What cannot be a configuration or opt-in file is refused at once.
TEST(SharedSpool, FifosAndLinksAsConfigurationOrOptInFile) {
  suite::TempDir dir;
  const std::string fifo = dir.file("fifo"), link = dir.file("link"), real = dir.file("real");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  suite::write_file(real, "spool_dir = " + dir.file("spool") + "\n");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    const char* reason;
  } configs[] = {{fifo, "not a regular file"}, {link, "is a symbolic link"}};
  for (const auto& c : configs) {
    SCOPED_TRACE(c.path);
    auto r = ctl(c.path, {"status"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vexactl: configuration file " + c.path + ": " + c.reason + "\n");
    r = post(c.path, "a/b/c", "x");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
  }

  // An opt-in path planted with a link must not make root create its target.
  const std::string target = dir.file("created-through-link");
  ASSERT_EQ(symlink(target.c_str(), dir.file("opt-in").c_str()), 0);
  suite::write_file(dir.file("conf"), "spool_dir = " + dir.file("spool") +
                                          "\nopt_in_file = " + dir.file("opt-in") + "\n");
  auto r = ctl(dir.file("conf"), {"opt-in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vexactl: refusing opt-in file " + dir.file("opt-in") + ": it is a symbolic link\n");
  EXPECT_FALSE(suite::file_exists(target));
  // Nor does a link or FIFO there count as opted in.
  EXPECT_NE(post(dir.file("conf"), "a/b/c", "x").status, 0);
  unlink(dir.file("opt-in").c_str());
  ASSERT_EQ(mkfifo(dir.file("opt-in").c_str(), 0600), 0);
  r = post(dir.file("conf"), "a/b/c", "x");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("opt-in"), std::string::npos) << r.err;
}

TEST(SharedSpool, StatusReportsAndCleanRemovesOnlyStaleTemporaryFiles) {
  Machine m;
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  ASSERT_EQ(post(m.config(), "a/b/c", "x").status, 0);
  const std::string stale = ".vexa-0123456789abcdef.tmp", fresh = ".vexa-fedcba9876543210.tmp";
  for (const auto& name : {stale, fresh, std::string(".vexa-notes"), std::string(".other.tmp")})
    suite::write_file(m.spool() + "/" + name, "partial");
  const struct timespec two_minutes_ago[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  for (const auto& name : {stale, std::string(".vexa-notes"), std::string(".other.tmp")})
    ASSERT_EQ(utimensat(AT_FDCWD, (m.spool() + "/" + name).c_str(), two_minutes_ago, 0), 0);

  auto r = ctl(m.config(), {"status"});
  EXPECT_EQ(r.out, "opted in: yes\nspool directory: " + m.spool() +
                       "\nrecords: 1\nunparsable records: 0\nconfiguration file: " + m.config() +
                       "\ncan post: yes\nstale temporary files: 1\n  " + stale + "\n");

  r = ctl(m.config(), {"clean"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed " + stale + "\n");
  const auto left = suite::entries_of(m.spool());
  EXPECT_EQ(left.size(), 4u);
  EXPECT_EQ(std::count(left.begin(), left.end(), stale), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), fresh), 1);
  EXPECT_NE(ctl(m.config(), {"status"}).out.find("stale temporary files: 0\n"), std::string::npos);
}

// Opt-in and opt-out flush the directory that holds the opt-in file, so the
// new state survives a power cut: a preloaded shim logs every directory
// that is flushed.
TEST(SharedSpool, OptInAndOptOutFlushTheOptInDirectory) {
  if (suite::sanitized_build()) GTEST_SKIP() << "a preloaded shim cannot go before the sanitizer";
  Machine m;
  const std::string log = m.dir.file("fsync.log");
  suite::RunOptions shim;
  shim.env = {"LD_PRELOAD=" FSYNC_SHIM, "FSYNC_LOG=" + log};
  ASSERT_EQ(ctl(m.config(), {"opt-in"}).status, 0);
  struct stat dir = stat_of(m.dir.file("etc/vexa"));
  const std::string id = std::to_string(dir.st_dev) + ":" + std::to_string(dir.st_ino) + "\n";
  for (const char* command : {"opt-out", "opt-in"}) {
    SCOPED_TRACE(command);
    unlink(log.c_str());
    auto r = ctl(m.config(), {command}, false, shim);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(suite::read_file(log).find(id), std::string::npos) << suite::read_file(log);
  }
}

}  // namespace
