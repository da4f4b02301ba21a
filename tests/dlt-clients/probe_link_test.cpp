// How initfree-probe and filexfer-demo are linked: libdlt and the C library
// only, their own globals visible under plain C names, hardened.
#include <gtest/gtest.h>

#include <algorithm>

#include "elf.h"

namespace {

// One program's expected exports: names that must be defined global dynamic symbols, plus the
// fortified calls that must be imported.
struct Program {
  const char* path;
  std::vector<std::string> functions;
  std::vector<std::string> objects;
  std::vector<std::string> fortified;  // the *_chk variants of calls it makes
};

const Program programs[] = {
    {INITFREE_PROBE,
     {"main", "do_dlt_test", "printMemoryUsage", "exec", "occupyMemory", "do_example_test"},
     {"num_repetitions"},
     {"__printf_chk", "__snprintf_chk"}},
    {FILEXFER_DEMO, {"main", "usage"}, {"fileContext"}, {"__printf_chk", "__fprintf_chk"}},
};

TEST(DltClientLink, NeedsOnlyLibdltAndLibc) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.path);
    const auto elf = suite::read_elf(p.path);
    auto needed = suite::needed_without_sanitizers(elf);
    // Sorting makes the comparison independent of the order of the needed entries.
    std::sort(needed.begin(), needed.end());
    EXPECT_EQ(needed, (std::vector<std::string>{"libc.so.6", "libdlt.so.2"}));
  }
}

TEST(DltClientLink, GlobalsStandInTheDynamicSymbolTableUnderPlainNames) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.path);
    const auto elf = suite::read_elf(p.path);
    // Only defined symbols match, so an import of the same name does not satisfy the check.
    auto find = [&](const std::string& name) -> const suite::DynSymbol* {
      for (const auto& s : elf.dynsyms)
        if (s.name == name && s.defined) return &s;
      return nullptr;
    };
    for (const auto& f : p.functions) {
      const auto* s = find(f);
      ASSERT_NE(s, nullptr) << f;
      EXPECT_EQ(s->type, "FUNC") << f;
      EXPECT_EQ(s->bind, "GLOBAL") << f;
    }
    for (const auto& o : p.objects) {
      const auto* s = find(o);
      ASSERT_NE(s, nullptr) << o;
      EXPECT_EQ(s->type, "OBJECT") << o;
      EXPECT_EQ(s->bind, "GLOBAL") << o;
    }
    // No C++ mangled names: everything was given C linkage.
    for (const auto& name : elf.own_exports()) EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
  }
}

TEST(DltClientLink, PositionIndependentBoundNowRelroAndFortified) {
  for (const auto& p : programs) {
    SCOPED_TRACE(p.path);
    const auto elf = suite::read_elf(p.path);
    EXPECT_TRUE(elf.pie);
    EXPECT_TRUE(elf.bind_now);
    EXPECT_TRUE(elf.relro);
    EXPECT_TRUE(elf.imports("__stack_chk_fail"));
    // Sanitized builds skip only the fortify checks; PIE, bind-now, RELRO and the stack protector
    // import are still required above.
    if (suite::sanitized_build()) continue;
    for (const auto& f : p.fortified) EXPECT_TRUE(elf.imports(f)) << f;
    // Only the _chk forms may be imported; a plain import of any of these names fails.
    for (const char* plain : {"printf", "fprintf", "snprintf", "sprintf"})
      EXPECT_FALSE(elf.imports(plain)) << plain;
  }
}

}  // namespace
