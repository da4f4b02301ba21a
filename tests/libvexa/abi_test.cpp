// The library's binary interface: soname, symbol versions, and nothing
// exported beyond the six functions.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "elf.h"
#include "process.h"

namespace {

const std::map<std::string, std::string> expected_nodes = {
    {"vx_set_config_file", "VX_1_0_0"}, {"vx_free_record", "VX_2_0_0"},
    {"vx_create_record", "VX_3_0_0"},   {"vx_set_payload", "VX_3_0_0"},
    {"vx_send_record", "VX_3_0_0"},     {"vx_set_event_id", "VX_4_0_0"},
};

TEST(LibvexaAbi, SonameAndFileNames) {
  suite::ElfFacts facts = suite::read_elf(VEXA_LIB);
  EXPECT_EQ(facts.soname, "libvexa.so.4");
  EXPECT_TRUE(suite::file_exists(std::string(VEXA_LIB_DIR) + "/libvexa.so.4"));
  EXPECT_TRUE(suite::file_exists(std::string(VEXA_LIB_DIR) + "/libvexa.so"));
  EXPECT_TRUE(facts.bind_now);
  EXPECT_TRUE(facts.relro);
  // C interface with a C runtime only: no C++ runtime is pulled in.
  for (const auto& lib : suite::needed_without_sanitizers(facts)) {
    EXPECT_EQ(lib.find("libstdc++"), std::string::npos) << lib;
    EXPECT_EQ(lib.find("libgcc_s"), std::string::npos) << lib;
  }
}

TEST(LibvexaAbi, EachFunctionAtItsNodeAndNothingElse) {
  suite::ElfFacts facts = suite::read_elf(VEXA_LIB);
  std::set<std::string> nodes;
  for (const auto& [name, node] : expected_nodes) nodes.insert(node);

  std::map<std::string, std::string> exported;
  for (const auto& s : facts.dynsyms) {
    if (!s.defined || s.bind == "LOCAL" || s.name.empty()) continue;
    // The version definitions themselves appear as absolute symbols.
    if (s.type == "OBJECT" && nodes.count(s.name) && s.version.empty()) continue;
    exported[s.name] = s.version;
  }
  EXPECT_EQ(exported, expected_nodes);
  for (const auto& s : facts.dynsyms) {
    if (s.defined && expected_nodes.count(s.name)) {
      EXPECT_EQ(s.type, "FUNC") << s.name;
    }
  }
}

}  // namespace
