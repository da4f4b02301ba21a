// How orva-edid is linked: hardening, the C library alone, nothing exported.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf.h"

namespace {

const std::string program = ORVA_EDID;

// The binary must be PIE with BIND_NOW and RELRO and have no RUNPATH. Its only NEEDED entry, once
// sanitizer runtimes are left out, must be libc.so.6.
TEST(OrvaEdidLink, HardenedAndOnTheCLibraryAlone) {
  const suite::ElfFacts elf = suite::read_elf(program);
  EXPECT_TRUE(elf.pie);
  EXPECT_TRUE(elf.bind_now);
  EXPECT_TRUE(elf.relro);
  EXPECT_EQ(suite::needed_without_sanitizers(elf), std::vector<std::string>{"libc.so.6"});
  EXPECT_EQ(elf.runpath, "");
  EXPECT_TRUE(elf.imports("__stack_chk_fail"));  // main keeps the blob on its stack

  // Any dynamic symbol versioned GLIBCXX, CXXABI or GCC_ would tie the program to the C++ runtime
  // or libgcc.
  for (const auto& s : elf.dynsyms) {
    EXPECT_EQ(s.version.rfind("GLIBCXX", 0), std::string::npos) << s.name;
    EXPECT_EQ(s.version.rfind("CXXABI", 0), std::string::npos) << s.name;
    EXPECT_EQ(s.version.rfind("GCC_", 0), std::string::npos) << s.name;
  }
}

TEST(OrvaEdidLink, ExportsNothing) {
  // No defined symbol of the program's own may be in its dynamic table.
  EXPECT_EQ(suite::read_elf(program).own_exports(), std::vector<std::string>{});
}

TEST(OrvaEdidLink, FortifiedFormattedOutput) {
  // With fortification, fprintf calls resolve to __fprintf_chk, so none of the plain printf-family
  // names may be imported.
  if (suite::sanitized_build()) GTEST_SKIP() << "the sanitizer build does not fortify";
  const suite::ElfFacts elf = suite::read_elf(program);
  EXPECT_TRUE(elf.imports("__fprintf_chk"));
  for (const char* plain : {"fprintf", "printf", "sprintf", "snprintf", "vfprintf"})
    EXPECT_FALSE(elf.imports(plain)) << plain;
}

}  // namespace
