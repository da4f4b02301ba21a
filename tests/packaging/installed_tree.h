// What the install and the packages of this build should hold, and the
// means to produce them in a temporary root and to run programs from there.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace packaging {

// The programs that the suite installs, in a fixed order.
const std::vector<std::string>& programs();

// Package (install component) that holds each program.
std::string package_of(const std::string& program);
// The packages that the suite builds, sorted.
const std::vector<std::string>& expected_packages();

// Library directory below the root, e.g. "usr/lib/x86_64-linux-gnu".
std::string libdir();
// The same below any prefix, e.g. "lib/x86_64-linux-gnu".
std::string prefix_libdir();

// The full path of `name` on the PATH; "" when absent.
std::string find_program(const std::string& name);

// `cmake --install` of this build into `root` as DESTDIR, with the prefix
// /usr that the packages use (a plain `cmake --install` uses /usr/local).
suite::RunResult install_into(const std::string& root);
// `cmake --install` of this build with `prefix` given at install time.
suite::RunResult install_with_prefix(const std::string& prefix);
// `cpack -G DEB` of this build with `dir` as its output directory, with no
// SOURCE_DATE_EPOCH in its environment.
suite::RunResult build_debs(const std::string& dir);
// The .deb files directly inside `dir`, sorted; none when it is missing.
std::vector<std::string> deb_files(const std::string& dir);

// Files and links below `root` (no directories), relative and sorted.
std::vector<std::string> tree_entries(const std::string& root);

// Environment that runs the programs of an installed or unpacked root:
// its bin first on PATH and its library directory on LD_LIBRARY_PATH.
std::vector<std::string> root_env(const std::string& root);

// Runs each program of `root` once in a way that needs no DLT daemon and
// checks its status and output (a failure names the program).
void expect_programs_run(const std::string& root);

// Runs filexfer-demo and forklog-probe of `root` against a private DLT
// daemon and checks that their messages, and those of the logsend-demo
// that forklog-probe finds on the PATH, arrive.
void expect_dlt_programs_log(const std::string& root);

}  // namespace packaging
