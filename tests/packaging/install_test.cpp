// `cmake --install` of this build into a temporary root: every file in its
// place with its kind, the library where the installed program finds it,
// and the programs, the pkg-config file and the header at work from there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "elf.h"
#include "installed_tree.h"
#include "process.h"

namespace fs = std::filesystem;

namespace packaging {
namespace {

enum class Kind { executable, file, link };

struct Entry {
  std::string path;
  Kind kind;
  std::string target;  // links only
};

// Everything `cmake --install` should place below the prefix (package-only
// files such as copyrights, changelogs and lintian overrides are not among
// them).
std::vector<Entry> expected_entries() {
  std::vector<Entry> e;
  for (const auto& p : programs()) {
    e.push_back({"usr/bin/" + p, Kind::executable, ""});
    e.push_back({"usr/share/man/man1/" + p + ".1.gz", Kind::file, ""});
  }
  const std::string lib = libdir();
  e.push_back({lib + "/libvexa.so.4.0.0", Kind::file, ""});
  e.push_back({lib + "/libvexa.so.4", Kind::link, "libvexa.so.4.0.0"});
  e.push_back({lib + "/libvexa.so", Kind::link, "libvexa.so.4"});
  e.push_back({lib + "/pkgconfig/vexa.pc", Kind::file, ""});
  e.push_back({"usr/include/vexa.h", Kind::file, ""});
  e.push_back({"usr/share/man/man3/libvexa.3.gz", Kind::file, ""});
  for (const char* fn : {"vx_set_config_file", "vx_create_record", "vx_set_event_id",
                         "vx_set_payload", "vx_send_record", "vx_free_record"})
    e.push_back({std::string("usr/share/man/man3/") + fn + ".3.gz", Kind::link, "libvexa.3.gz"});
  e.push_back({"usr/share/man/man5/vexa.conf.5.gz", Kind::file, ""});
  e.push_back({"usr/share/doc/vexa/examples/vexa.conf", Kind::file, ""});
  for (const char* unit : {"vexa-upload.service", "vexa-upload.timer"})
    e.push_back({std::string("usr/lib/systemd/system/") + unit, Kind::file, ""});
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return e;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    const suite::RunResult r = install_into(root_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::string at(const std::string& rel) const { return root_.path() + "/" + rel; }

  suite::TempDir root_;
};

TEST_F(Install, PlacesExactlyTheExpectedFilesWithTheirKinds) {
  const auto expected = expected_entries();
  std::vector<std::string> expected_paths;
  for (const auto& e : expected) expected_paths.push_back(e.path);
  EXPECT_EQ(tree_entries(root_.path()), expected_paths);

  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    struct stat st;
    ASSERT_EQ(lstat(at(e.path).c_str(), &st), 0);
    switch (e.kind) {
      case Kind::executable:
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        break;
      case Kind::file:
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        break;
      case Kind::link:
        ASSERT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(fs::read_symlink(at(e.path)).string(), e.target);
        EXPECT_TRUE(fs::exists(at(e.path))) << "dangling link";
        break;
    }
    if (e.path.ends_with(".gz") && e.kind == Kind::file) {
      EXPECT_EQ(suite::read_file(at(e.path)).substr(0, 2), "\x1f\x8b") << "not gzip data";
    }
  }
}

// The upload units as systemd reads them, with the installed vexactl where
// a hand install puts it (/usr/local/bin, in a private mount namespace):
// systemd-analyze verify has nothing to say about them.
TEST_F(Install, UploadUnitsVerifyClean) {
  const std::string units = at("usr/lib/systemd/system");
  const std::string script =
      "mount --bind \"$0/usr/bin\" /usr/local/bin && "
      "SYSTEMD_UNIT_PATH=\"$0/usr/lib/systemd/system:\" "
      "systemd-analyze verify --man=no \"$1/vexa-upload.service\" \"$1/vexa-upload.timer\" 2>&1";
  const auto r = suite::run({find_program("unshare"), "--mount", "--propagation", "private",
                             "/bin/sh", "-c", script, root_.path(), units});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Other units of this machine may draw remarks; ours none.
  EXPECT_EQ(r.out.find("vexa-upload"), std::string::npos) << r.out;
}

TEST_F(Install, LibraryLiesWhereTheInstalledRecordToolFindsIt) {
  const auto lib = suite::read_elf(at(libdir() + "/libvexa.so.4.0.0"));
  EXPECT_EQ(lib.soname, "libvexa.so.4");

  const auto prog = suite::read_elf(at("usr/bin/vexa-record-gen"));
  EXPECT_EQ(prog.runpath, "/usr/lib64");
  EXPECT_NE(std::find(prog.needed.begin(), prog.needed.end(), "libvexa.so.4"), prog.needed.end());

  // The run path misses on this system; the loader then searches its
  // built-in system directories, which must hold the library's directory
  // so that the program runs from the PATH with no environment variable.
  const suite::RunResult probe =
      suite::run({find_program("readelf"), "-lW", at("usr/bin/" + programs().front())});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(probe.out, m, std::regex(R"(program interpreter: ([^\]]+)\])")))
      << probe.out;
  const suite::RunResult loader = suite::run({m[1].str(), "--help"});
  ASSERT_EQ(loader.status, 0) << loader.err;
  EXPECT_NE(loader.out.find("  /" + libdir() + " (system search path)\n"), std::string::npos)
      << loader.out;
}

// Without --prefix, a hand install goes below /usr/local, and nothing that
// only a package may place (copyrights, changelogs, lintian overrides,
// the spool directory) is written.
TEST(InstallPrefix, HandInstallDefaultsToUsrLocal) {
  suite::TempDir root;
  suite::RunOptions opts;
  opts.env = {"DESTDIR=" + root.path()};
  opts.timeout = std::chrono::minutes(5);
  const suite::RunResult r = suite::run({CMAKE_PROGRAM, "--install", SUITE_BUILD_DIR}, opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> want;
  for (const Entry& e : expected_entries()) want.push_back("usr/local/" + e.path.substr(4));
  std::vector<std::string> got = tree_entries(root.path());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fs::exists(root.path() + "/var")) << "the spool belongs to the package";
}

TEST_F(Install, ProgramsRunFromTheInstalledTree) {
  expect_programs_run(root_.path());
}

TEST_F(Install, DltProgramsLogFromTheInstalledTree) {
  expect_dlt_programs_log(root_.path());
}

// The example of libvexa(3), built with the installed header, pkg-config
// file and development link, sends a record through the installed library.
std::string manual_example() {
  const std::string page = suite::read_file(std::string(SUITE_SOURCE_DIR) + "/man/libvexa.3.scd");
  const auto start = page.find("```\n#include <stdio.h>");
  const auto end = page.find("```\n", start + 4);
  if (start == std::string::npos || end == std::string::npos) return "";
  // scdoc escapes a backslash with a backslash.
  return std::regex_replace(page.substr(start + 4, end - start - 4), std::regex(R"(\\(.))"), "$1");
}

// A hand install with the prefix given only at install time: the files
// land below that prefix, and the installed vexa.pc leads a compiler there,
// so that the example of libvexa(3) builds through pkg-config and sends a
// record through the library of that prefix.
TEST(InstallPrefix, PkgConfigBuildsTheManualExampleAgainstThePrefix) {
  suite::TempDir prefix;
  const suite::RunResult installed = install_with_prefix(prefix.path());
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const std::string source = manual_example();
  ASSERT_NE(source.find("vx_send_record"), std::string::npos)
      << "example not found in libvexa.3.scd";

  suite::TempDir work;
  suite::write_file(work.file("send.c"), source);
  suite::RunOptions pc;
  pc.env = {"PKG_CONFIG_LIBDIR=" + prefix.path() + "/" + prefix_libdir() + "/pkgconfig"};
  const auto flags = suite::run({find_program("pkg-config"), "--cflags", "--libs", "vexa"}, pc);
  ASSERT_EQ(flags.status, 0) << flags.err;

  // Every directory that the flags name is the prefix's own.
  const fs::path want_include = fs::path(prefix.path()) / "include";
  const fs::path want_lib = fs::path(prefix.path()) / prefix_libdir();
  std::vector<std::string> cc = {C_COMPILER, "-Wall",           "-Werror",
                                 "-o",       work.file("send"), work.file("send.c")};
  std::istringstream words(flags.out);
  int dirs = 0;
  for (std::string w; words >> w;) {
    cc.push_back(w);
    if (w.starts_with("-I") || w.starts_with("-L")) {
      const fs::path dir = fs::weakly_canonical(w.substr(2));
      EXPECT_EQ(dir, w[1] == 'I' ? want_include : want_lib) << flags.out;
      ++dirs;
    }
  }
  EXPECT_EQ(dirs, 2) << flags.out;
  if (suite::sanitized_build()) cc.push_back("-fsanitize=address,undefined");
  const auto built = suite::run(cc);
  ASSERT_EQ(built.status, 0) << built.err;

  const std::string spool = work.file("spool");
  const std::string opt_in = work.file("opt-in");
  suite::write_file(work.file("vexa.conf"),
                    "spool_dir = " + spool + "\nopt_in_file = " + opt_in + "\n");
  suite::RunOptions run;
  run.env = {"LD_LIBRARY_PATH=" + want_lib.string()};

  const auto refused = suite::run({work.file("send"), work.file("vexa.conf")}, run);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "opt in first: vexactl opt-in\n");
  EXPECT_FALSE(fs::exists(spool));

  suite::write_file(opt_in, "");
  const auto sent = suite::run({work.file("send"), work.file("vexa.conf")}, run);
  EXPECT_EQ(sent.status, 0) << sent.err;
  std::vector<fs::path> records;
  if (fs::exists(spool))
    for (const auto& f : fs::directory_iterator(spool)) records.push_back(f.path());
  ASSERT_EQ(records.size(), 1u);
  const std::string record = suite::read_file(records[0].string());
  EXPECT_NE(record.find("classification: app/update/failed\n"), std::string::npos) << record;
  EXPECT_TRUE(record.ends_with("\ndisk full")) << record;
}

}  // namespace
}  // namespace packaging
