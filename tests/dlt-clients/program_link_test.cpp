// Link facts of the two DLT clients: what they need at run time, what they
// export, how they bind, and what the probe imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "elf.h"

namespace {

struct Program {
  const char* name;
  const char* path;
};

// Each name becomes part of the test name, and each path is the binary read.
constexpr Program programs[] = {
    {"forklog-probe", FORKLOG_PROBE},
    {"logsend-demo", LOGSEND_DEMO},
};

class DltClientLink : public ::testing::TestWithParam<Program> {};

TEST_P(DltClientLink, NeedsOnlyLibdltAndLibcAndIsHardened) {
  const suite::ElfFacts facts = suite::read_elf(GetParam().path);
  const std::vector<std::string> needed = suite::needed_without_sanitizers(facts);
  // The set ignores order, and the size check catches a duplicate entry that the set would hide.
  EXPECT_EQ(std::set<std::string>(needed.begin(), needed.end()),
            (std::set<std::string>{"libdlt.so.2", "libc.so.6"}));
  EXPECT_EQ(needed.size(), 2u);
  EXPECT_TRUE(facts.pie);
  EXPECT_TRUE(facts.bind_now);
  EXPECT_TRUE(facts.relro);
  EXPECT_TRUE(facts.exports("main"));
  // No runpath may be recorded in the binary.
  EXPECT_EQ(facts.runpath, "");
}

// Test parameter names may contain only letters, digits and '_', so forklog-probe becomes
// forklog_probe.
INSTANTIATE_TEST_SUITE_P(Programs, DltClientLink, ::testing::ValuesIn(programs),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Collects the undefined dynamic symbols whose names start with prefix; rfind(prefix, 0) looks
// only at position 0.
std::set<std::string> imported_with_prefix(const suite::ElfFacts& facts,
                                           const std::string& prefix) {
  std::set<std::string> names;
  for (const auto& s : facts.dynsyms)
    if (!s.defined && s.name.rfind(prefix, 0) == 0) names.insert(s.name);
  return names;
}

TEST(ForklogProbeImports, UsesExactlyTheLibdltCallsOfItsRun) {
  const suite::ElfFacts facts = suite::read_elf(FORKLOG_PROBE);
  // An exact set, so both an extra dlt_ import and a missing one fail.
  EXPECT_EQ(imported_with_prefix(facts, "dlt_"),
            (std::set<std::string>{"dlt_check_library_version", "dlt_register_app",
                                   "dlt_register_context", "dlt_unregister_app",
                                   "dlt_user_log_write_start", "dlt_user_log_write_string",
                                   "dlt_user_log_write_int32", "dlt_user_log_write_finish"}));
  for (const char* call : {"fork", "getpid", "execlp", "nanosleep"})
    EXPECT_TRUE(facts.imports(call)) << call;
}

TEST(ForklogProbeImports, ItsOwnCodeWritesNothingAndIsMainAlone) {
  const suite::ElfFacts facts = suite::read_elf(FORKLOG_PROBE);
  // Any import of these output functions fails, including the fortified forms and err, warn and
  // error.
  for (const char* out : {"printf", "__printf_chk", "fprintf", "__fprintf_chk", "puts", "fputs",
                          "fwrite", "putchar", "fputc", "putc", "perror", "write", "dprintf",
                          "__dprintf_chk", "vfprintf", "__vfprintf_chk", "err", "warn", "error"})
    EXPECT_FALSE(facts.imports(out)) << out;

  std::set<std::string> functions;
  // _start, _init and _fini are set aside, leaving main as the only defined function allowed.
  for (const auto& s : facts.dynsyms)
    if (s.defined && s.type == "FUNC" && s.name != "_start" && s.name != "_init" &&
        s.name != "_fini")
      functions.insert(s.name);
  EXPECT_EQ(functions, std::set<std::string>{"main"});
}

// Its own messages go through warnx(3); what it formats itself uses the
// fortified variant.
TEST(LogsendDemoImports, ReportsThroughWarnxAndFormatsFortifiedOutsideSanitizedBuilds) {
  // Skipped rather than passed, so a sanitized run shows that the checks did not run.
  if (suite::sanitized_build()) GTEST_SKIP() << "fortify is off in sanitized builds";
  const suite::ElfFacts facts = suite::read_elf(LOGSEND_DEMO);
  EXPECT_TRUE(facts.imports("warnx"));
  EXPECT_TRUE(facts.imports("__snprintf_chk"));
  // With fprintf and snprintf absent, all formatting goes through warnx and __snprintf_chk.
  EXPECT_FALSE(facts.imports("fprintf"));
  EXPECT_FALSE(facts.imports("snprintf"));
}

}  // namespace
