// How vexactl is linked: the C library and libcurl (for upload) and nothing
// else, hardened, exporting nothing.
#include <gtest/gtest.h>

#include "elf.h"

namespace {

TEST(VexactlLink, NeedsTheCLibraryAndLibcurlOnly) {
  suite::ElfFacts facts = suite::read_elf(VEXACTL);
  EXPECT_EQ(suite::needed_without_sanitizers(facts),
            (std::vector<std::string>{"libcurl.so.4", "libc.so.6"}));
  EXPECT_TRUE(facts.pie);
  EXPECT_TRUE(facts.bind_now);
  EXPECT_TRUE(facts.relro);
  EXPECT_EQ(facts.own_exports(), std::vector<std::string>());
}

}  // namespace
