// How the program is linked: what it needs, binds, exports and hardens.
#include <gtest/gtest.h>

#include <map>

#include "elf.h"
#include "harness.h"

namespace {

const std::map<std::string, std::string> vexa_functions = {
    {"vx_set_config_file", "VX_1_0_0"}, {"vx_free_record", "VX_2_0_0"},
    {"vx_create_record", "VX_3_0_0"},   {"vx_set_payload", "VX_3_0_0"},
    {"vx_send_record", "VX_3_0_0"},     {"vx_set_event_id", "VX_4_0_0"},
};

// A linear search that returns the first match; the pointer points into facts.dynsyms and is valid
// only while facts lives.
const suite::DynSymbol* find(const suite::ElfFacts& facts, const std::string& name) {
  for (const auto& s : facts.dynsyms)
    if (s.name == name) return &s;
  return nullptr;
}

TEST(RecordGenLink, ProgramNeedsLibvexaAndTheCLibraryOnly) {
  suite::ElfFacts facts = suite::read_elf(recordgen::program());
  EXPECT_EQ(suite::needed_without_sanitizers(facts),
            (std::vector<std::string>{"libvexa.so.4", "libc.so.6"}));
  EXPECT_EQ(facts.runpath, "/usr/lib64");
  EXPECT_TRUE(facts.pie);
  EXPECT_TRUE(facts.bind_now);
  EXPECT_TRUE(facts.relro);
  EXPECT_EQ(facts.own_exports(), std::vector<std::string>());
  // Each libvexa function must appear as an undefined FUNC symbol, so it is bound from the library
  // at load time with the required version.
  for (const auto& [name, version] : vexa_functions) {
    SCOPED_TRACE(name);
    const suite::DynSymbol* s = find(facts, name);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->defined);
    EXPECT_EQ(s->type, "FUNC");
    EXPECT_EQ(s->version, version);
  }
}

TEST(RecordGenLink, FormattedOutputUsesTheFortifiedVariants) {
  if (suite::sanitized_build()) GTEST_SKIP() << "fortification is off in sanitized builds";
  suite::ElfFacts facts = suite::read_elf(recordgen::program());
  // The program must import __fprintf_chk and none of the plain formatted-output functions.
  EXPECT_TRUE(facts.imports("__fprintf_chk"));
  EXPECT_FALSE(facts.imports("fprintf"));
  EXPECT_FALSE(facts.imports("printf"));
  EXPECT_FALSE(facts.imports("sprintf"));
}

TEST(RecordGenLink, TheStandInHasTheRealLibrarysSonameAndVersions) {
  // Tests against the stand-in only mean something if the program loads it
  // in place of the real library and binds the same versioned symbols.
  for (const std::string dir : {VEXA_DOUBLE_DIR, VEXA_REAL_DIR}) {
    SCOPED_TRACE(dir);
    suite::ElfFacts facts = suite::read_elf(dir + "/libvexa.so.4");
    EXPECT_EQ(facts.soname, "libvexa.so.4");
    std::vector<std::string> exported = facts.own_exports();
    std::vector<std::string> expected;
    for (const auto& [name, version] : vexa_functions) {
      expected.push_back(name);
      const suite::DynSymbol* s = find(facts, name);
      ASSERT_NE(s, nullptr) << name;
      EXPECT_TRUE(s->defined) << name;
      EXPECT_EQ(s->version, version) << name;
    }
    // A std::map iterates in key order, so expected is sorted by name: own_exports must list the
    // same names in that order, with nothing extra.
    EXPECT_EQ(exported, expected);
  }
}

}  // namespace
