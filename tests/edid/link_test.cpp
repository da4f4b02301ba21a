// How orva-edid is linked: hardening, the C library alone, nothing exported.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf.h"

namespace {

const std::string program = ORVA_EDID;

TEST(OrvaEdidLink, HardenedAndOnTheCLibraryAlone)
{
    const suite::ElfFacts elf = suite::read_elf(program);
    EXPECT_TRUE(elf.pie);
    EXPECT_TRUE(elf.bind_now);
    EXPECT_TRUE(elf.relro);
    EXPECT_EQ(suite::needed_without_sanitizers(elf), std::vector<std::string>{"libc.so.6"});
    EXPECT_EQ(elf.runpath, "");
    EXPECT_TRUE(elf.imports("__stack_chk_fail"));  // main keeps the blob on its stack

    for (const auto& s : elf.dynsyms) {
        EXPECT_EQ(s.version.rfind("GLIBCXX", 0), std::string::npos) << s.name;
        EXPECT_EQ(s.version.rfind("CXXABI", 0), std::string::npos) << s.name;
        EXPECT_EQ(s.version.rfind("GCC_", 0), std::string::npos) << s.name;
    }
}

TEST(OrvaEdidLink, ExportsNothing)
{
    const suite::ElfFacts elf = suite::read_elf(program);
    // Walks the table itself, taking only real bindings: the readelf column
    // heading would otherwise read as a defined symbol called "Name".
    std::vector<std::string> own;
    for (const auto& s : elf.dynsyms) {
        const bool visible = s.bind == "GLOBAL" || s.bind == "WEAK" || s.bind == "GNU_UNIQUE";
        if (s.defined && visible)
            own.push_back(s.name + (s.version.empty() ? "" : "@" + s.version));
    }
    if (suite::sanitized_build()) {
        // The sanitizer runtime's hooks are not the program's own symbols.
        std::erase_if(own, [](const std::string& n) {
            return n.rfind("__asan", 0) == 0 || n.rfind("__ubsan", 0) == 0 ||
                   n.rfind("__sanitizer", 0) == 0 || n.rfind("__lsan", 0) == 0;
        });
    }
    EXPECT_EQ(own, std::vector<std::string>{});
}

TEST(OrvaEdidLink, FortifiedFormattedOutput)
{
    if (suite::sanitized_build())
        GTEST_SKIP() << "the sanitizer build does not fortify";
    const suite::ElfFacts elf = suite::read_elf(program);
    EXPECT_TRUE(elf.imports("__fprintf_chk"));
    for (const char* plain : {"fprintf", "printf", "sprintf", "snprintf", "vfprintf"})
        EXPECT_FALSE(elf.imports(plain)) << plain;
}

}  // namespace
