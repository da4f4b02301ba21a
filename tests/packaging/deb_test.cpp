// `cpack -G DEB` of this build, offline: one package per part, each file in
// the package that owns it, the dependencies, no maintainer script but the
// library's ldconfig trigger, the programs at work from the unpacked
// packages, and lintian's verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "elf.h"
#include "installed_tree.h"
#include "process.h"

namespace fs = std::filesystem;

namespace packaging {
namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string dpkg_architecture() {
  return trimmed(suite::run({find_program("dpkg"), "--print-architecture"}).out);
}

std::string field(const std::string& deb, const std::string& name) {
  const auto r = suite::run({find_program("dpkg-deb"), "-f", deb, name});
  EXPECT_EQ(r.status, 0) << r.err;
  return trimmed(r.out);
}

// Names of the members of the package's control archive.
std::set<std::string> control_members(const std::string& deb) {
  const auto r = suite::run({find_program("dpkg-deb"), "-I", deb});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  const std::regex member(R"(^\s+\d+ bytes,\s+\d+ lines\s+(?:\*\s+)?(\S+))");
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, member)) names.insert(m[1]);
  }
  return names;
}

std::string control_member(const std::string& deb, const std::string& name) {
  const auto r = suite::run({find_program("dpkg-deb"), "-I", deb, name});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Package names in a Depends field, without version constraints.
std::set<std::string> depended_names(const std::string& depends) {
  std::set<std::string> names;
  std::istringstream in(depends);
  for (std::string item; std::getline(in, item, ',');) {
    const auto start = item.find_first_not_of(' ');
    const auto end = item.find_first_of(" (", start);
    names.insert(item.substr(start, end - start));
  }
  return names;
}

// The package that must hold each installed path.
std::string owner_of(const std::string& path) {
  std::smatch m;
  if (std::regex_match(path, m, std::regex(R"(usr/bin/([^/]+))"))) return package_of(m[1]);
  if (std::regex_match(path, m, std::regex(R"(usr/share/man/man1/([^/]+)\.1\.gz)")))
    return package_of(m[1]);
  if (std::regex_match(path, m, std::regex(R"(usr/share/doc/([^/]+)/.*)"))) return m[1];
  const std::string lib = libdir() + "/";
  if (path.starts_with(lib + "libvexa.so.4")) return "libvexa4";
  if (path == lib + "libvexa.so" || path == lib + "pkgconfig/vexa.pc" ||
      path == "usr/include/vexa.h" || path.starts_with("usr/share/man/man3/"))
    return "libvexa-dev";
  if (path == "usr/share/man/man5/vexa.conf.5.gz" || path == "usr/share/lintian/overrides/vexa" ||
      std::regex_match(path, std::regex(R"(usr/lib/systemd/system/vexa-upload\.(service|timer))")))
    return "vexa";
  return "";
}

// The packages of this build, made once per test run by the test
// packaging_debs (which ctest runs first).
class Deb : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& deb : deb_files(SUITE_DEBS_DIR)) debs_[field(deb, "Package")] = deb;
    ASSERT_FALSE(debs_.empty()) << "no packages in " SUITE_DEBS_DIR
                                   "; run the tests through ctest, whose test packaging_debs "
                                   "builds them";
  }

  std::string deb(const std::string& package) const {
    auto it = debs_.find(package);
    return it == debs_.end() ? "" : it->second;
  }

  std::map<std::string, std::string> debs_;  // package name -> file
};

TEST_F(Deb, BuildsOnePackagePerPartHoldingExactlyItsFiles) {
  std::vector<std::string> names;
  for (const auto& [name, file] : debs_) {
    names.push_back(name);
    EXPECT_EQ(fs::path(file).filename().string(),
              name + "_" + SUITE_VERSION + "_" + dpkg_architecture() + ".deb");
  }
  EXPECT_EQ(names, expected_packages());

  // Unpacked one by one, each holds only what it owns; together they hold
  // exactly what `cmake --install` places, with no path in two packages.
  std::vector<std::string> all;
  for (const auto& [name, file] : debs_) {
    suite::TempDir root;
    const auto r = suite::run({find_program("dpkg-deb"), "-x", file, root.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& path : tree_entries(root.path())) {
      EXPECT_EQ(owner_of(path), name) << path;
      all.push_back(path);
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a path in two packages";

  // The packages add only their package-only files to what an install
  // places.
  suite::TempDir installed;
  ASSERT_EQ(install_into(installed.path()).status, 0);
  std::vector<std::string> expected = tree_entries(installed.path());
  for (const auto& name : expected_packages()) {
    expected.push_back("usr/share/doc/" + name + "/changelog.gz");
    expected.push_back("usr/share/doc/" + name + "/copyright");
  }
  expected.push_back("usr/share/lintian/overrides/vexa");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

// The spool is shared by every user like /tmp: root's, world-writable,
// sticky, so that each record stays its sender's.
TEST_F(Deb, VexaLaysOutTheSpoolLikeTmp) {
  const auto r = suite::run({find_program("dpkg-deb"), "-c", deb("vexa")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> listed;  // path -> "mode owner"
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    if (fields >> mode >> owner >> size >> date >> time >> path) listed[path] = mode + " " + owner;
  }
  EXPECT_EQ(listed["./var/spool/vexa/"], "drwxrwxrwt root/root") << r.out;
  EXPECT_EQ(listed["./var/spool/"], "drwxr-xr-x root/root") << r.out;
}

struct Dependency {
  std::string name;
  std::string item;  // regular expression for the whole item, version included
};

struct Declared {
  std::string package;
  std::string section;
  std::vector<Dependency> depends;
};

TEST_F(Deb, ControlDataDeclaresDependenciesAndNoMaintainerScript) {
  const std::string version = SUITE_VERSION;
  const Dependency libc = {"libc6", R"(libc6 \(>= [0-9.]+\))"};
  const std::string version_re = std::regex_replace(version, std::regex(R"(\.)"), R"(\.)");
  const Dependency libvexa = {"libvexa4", "libvexa4 \\(= " + version_re + "\\)"};
  const std::vector<Declared> table = {
      {"orva-edid", "utils", {libc}},
      {"libvexa4", "libs", {libc}},
      {"libvexa-dev", "libdevel", {libvexa}},
      {"vexa", "utils", {libvexa, libc, {"libcurl4", R"(libcurl4 \(>= [0-9.]+\))"}}},
      {"dlt-clients",
       "utils",
       {{"procps", "procps"}, {"libdlt2", R"(libdlt2 \(>= 2\.18[0-9.]*\))"}, libc}},
  };
  // Sanitized programs also need their runtimes.
  const std::regex sanitizer_runtime(R"(libasan\d+|libubsan\d+|libgcc-s\d+|libstdc\+\+\d+)");

  for (const Declared& d : table) {
    const std::string file = deb(d.package);
    ASSERT_FALSE(file.empty()) << "no package " << d.package;
    SCOPED_TRACE(d.package);
    EXPECT_EQ(field(file, "Version"), version);
    EXPECT_EQ(field(file, "Architecture"), dpkg_architecture());
    EXPECT_EQ(field(file, "Section"), d.section);
    EXPECT_EQ(field(file, "Priority"), "optional");
    EXPECT_EQ(field(file, "Maintainer"), SUITE_PACKAGE_MAINTAINER);

    const std::string depends = field(file, "Depends");
    std::set<std::string> wanted;
    for (const Dependency& dep : d.depends) {
      const std::regex item("(^|, )" + dep.item + "(,|$)");
      EXPECT_TRUE(std::regex_search(depends, item)) << dep.item << " not in: " << depends;
      wanted.insert(dep.name);
    }
    for (const auto& name : depended_names(depends)) {
      const bool expected = wanted.count(name) > 0 ||
                            (suite::sanitized_build() && std::regex_match(name, sanitizer_runtime));
      EXPECT_TRUE(expected) << "unexpected dependency " << name << " in: " << depends;
    }
  }

  // Only the library carries control extras: its shlibs file and the
  // ldconfig trigger that replaces maintainer scripts.
  const std::set<std::string> plain = {"control", "md5sums"};
  for (const auto& [name, file] : debs_) {
    SCOPED_TRACE(name);
    std::set<std::string> expected = plain;
    if (name == "libvexa4") expected.insert({"shlibs", "symbols", "triggers"});
    EXPECT_EQ(control_members(file), expected);
  }
  const std::string lib = deb("libvexa4");
  ASSERT_FALSE(lib.empty());
  EXPECT_EQ(field(lib, "Multi-Arch"), "same");
  for (const auto& [name, file] : debs_)
    if (name != "libvexa4") {
      EXPECT_EQ(field(file, "Multi-Arch"), "no") << name;  // dpkg's word for an absent field
    }
  EXPECT_EQ(control_member(lib, "shlibs"),
            std::string("libvexa 4 libvexa4 (>= ") + SUITE_VERSION + ")\n");
  EXPECT_EQ(control_member(lib, "triggers"), "activate-noawait ldconfig\n");
}

// Each package's summary is its own, and its long text does not say it again.
TEST_F(Deb, EachPackageHasItsOwnSummaryAndLongDescription) {
  std::set<std::string> summaries;
  for (const auto& [name, file] : debs_) {
    SCOPED_TRACE(name);
    const std::string description = field(file, "Description");
    const auto newline = description.find('\n');
    ASSERT_NE(newline, std::string::npos) << "no long description:\n" << description;
    const std::string summary = description.substr(0, newline);
    const std::string long_text = description.substr(newline + 1);
    EXPECT_FALSE(summary.empty());
    EXPECT_LE(summary.size(), 80u) << summary;
    EXPECT_TRUE(summaries.insert(summary).second)
        << "summary shared with another package: " << summary;
    // Unwrapped, without the leading blank of each continuation line.
    const std::string text = std::regex_replace(long_text, std::regex("\n? "), " ");
    EXPECT_GE(text.size(), 2 * summary.size()) << "long description too short:\n" << description;
    EXPECT_EQ(text.find(summary), std::string::npos) << "long description repeats the summary";
  }
}

// The symbols file of libvexa4 lists exactly the symbols, with their
// version nodes, that the built library exports, so that a change of the
// interface cannot slip into a package unnoticed.
TEST_F(Deb, SymbolsFileListsWhatTheLibraryExports) {
  const std::string lib = deb("libvexa4");
  ASSERT_FALSE(lib.empty());
  std::istringstream in(control_member(lib, "symbols"));
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "libvexa.so.4 libvexa4 #MINVER#");
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.starts_with("* ")) continue;  // meta-information
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"( (\S+@\S+) ([0-9][0-9.]*))"))) << line;
    EXPECT_TRUE(listed.insert(m[1]).second) << "listed twice: " << m[1];
  }

  // What the library exports: defined dynamic symbols, each with its node.
  const auto r = suite::run({find_program("readelf"), "--dyn-syms", "-W",
                             std::string(SUITE_BUILD_DIR) + "/libvexa/libvexa.so.4.0.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> exported;
  std::istringstream syms(r.out);
  const std::regex row(R"(^\s*\d+: [0-9a-f]+\s+\d+ (\w+)\s+(\w+)\s+\w+\s+(\w+) (\S+)$)");
  for (std::string line; std::getline(syms, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row) || m[3] == "UND" || m[2] == "LOCAL") continue;
    std::string name = m[4];
    const auto at = name.find('@');
    if (at == std::string::npos) {
      // A version node's own symbol is absolute; anything else lacks a node.
      exported.insert(m[3] == "ABS" ? name + "@" + name : name + " (no version node)");
      continue;
    }
    name.erase(at, name.find_first_not_of('@', at) - at);
    name.insert(at, "@");
    exported.insert(name);
  }
  EXPECT_EQ(listed, exported);
  EXPECT_EQ(exported.count("vx_set_event_id@VX_4_0_0"), 1u) << r.out;
}

// Two package builds of one commit give the same bytes, with no time set by
// hand: the packages take theirs from the last commit.
TEST_F(Deb, TwoBuildsOfOneCommitAreByteIdentical) {
  suite::TempDir again;
  const auto r = build_debs(again.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto second = deb_files(again.path());
  ASSERT_EQ(second.size(), debs_.size());
  for (const auto& file : second) {
    const std::string name = fs::path(file).filename().string();
    SCOPED_TRACE(name);
    const std::string first = std::string(SUITE_DEBS_DIR) + "/" + name;
    EXPECT_TRUE(suite::read_file(first) == suite::read_file(file)) << "the two builds differ";
  }
}

TEST_F(Deb, ProgramsRunFromTheUnpackedPackages) {
  suite::TempDir root;
  for (const auto& [name, file] : debs_) {
    const auto r = suite::run({find_program("dpkg-deb"), "-x", file, root.path()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  expect_programs_run(root.path());
  expect_dlt_programs_log(root.path());
}

// Errors, warnings and notes (I:) alike: each is either fixed or
// overridden with its reason in the package.
TEST_F(Deb, LintianReportsNothing) {
  const std::string lintian = find_program("lintian");
  ASSERT_FALSE(lintian.empty()) << "lintian is not installed (scripts/setup installs it)";
  std::vector<std::string> argv = {lintian, "--display-info"};
  for (const auto& [name, file] : debs_) argv.push_back(file);
  suite::RunOptions opts;
  opts.timeout = std::chrono::minutes(10);
  const auto r = suite::run(argv, opts);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.starts_with("E: ")) << line;
    EXPECT_FALSE(line.starts_with("W: ")) << line;
    EXPECT_FALSE(line.starts_with("I: ")) << line;
  }
  std::cout << r.out;  // whatever else it says, for the record
}

}  // namespace
}  // namespace packaging
