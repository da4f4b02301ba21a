// The manual pages as built: clean under mandoc's and groff's linters, the
// sections each kind of page needs, and every option that a program's own
// help names described in its page.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "installed_tree.h"
#include "process.h"

namespace packaging {
namespace {

// The title serves both as the .TH title and as the program name below usr/bin whose help is run.
struct Page {
  std::string name;  // e.g. "orva-edid.1"
  std::string title;
  std::string section;
  std::vector<std::string> help_args;  // how the program prints its help; empty: it has none
  // Exit status the help run must end with; 255 for filexfer-demo.
  int help_status;
};

// Pages with empty help_args are skipped by the options test.
const std::vector<Page>& pages() {
  static const std::vector<Page> all = {
      {"orva-edid.1", "orva-edid", "1", {"-h"}, 0},
      {"vexa-record-gen.1", "vexa-record-gen", "1", {"-h"}, 0},
      {"vexactl.1", "vexactl", "1", {"--help"}, 0},
      {"initfree-probe.1", "initfree-probe", "1", {}, 0},
      // With no file argument it prints its usage and fails.
      {"filexfer-demo.1", "filexfer-demo", "1", {"-h"}, 255},
      {"forklog-probe.1", "forklog-probe", "1", {}, 0},
      {"logsend-demo.1", "logsend-demo", "1", {"-h"}, 0},
      {"libvexa.3", "libvexa", "3", {}, 0},
      {"vexa.conf.5", "vexa.conf", "5", {}, 0},
  };
  return all;
}

// Pages are read from the build tree, not from an install.
std::string roff_path(const Page& p) {
  return std::string(SUITE_BUILD_DIR) + "/man/" + p.name;
}

// The page as plain text, unwrapped, without the overstrikes of bold and
// underlined words.
std::string rendered(const Page& p) {
  // width=300 keeps lines from wrapping, so each heading and option line stays whole.
  const auto r =
      suite::run({find_program("mandoc"), "-T", "ascii", "-O", "width=300", roff_path(p)});
  EXPECT_EQ(r.status, 0) << r.err;
  // mandoc's ASCII output draws bold as "X\bX" and underline as "_\bX"; removing each character
  // followed by a backspace leaves the plain letter.
  return std::regex_replace(r.out, std::regex(".\b"), "");
}

// The text of one section of a rendered page: from its heading to the next.
std::string section_text(const std::string& page, const std::string& heading) {
  // The heading must fill a whole line, so "NAME" inside running text cannot match. A missing
  // heading yields "".
  const auto start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  // The next heading is any line of capitals and spaces only, e.g. "SEE ALSO".
  const std::regex next_heading("\n[A-Z][A-Z ]+\n");
  std::smatch m;
  // The +2 skips the newlines before and after the heading.
  const std::string rest = page.substr(start + heading.size() + 2);
  // With no later heading, the section runs to the end of the page.
  return std::regex_search(rest, m, next_heading) ? rest.substr(0, m.position(0)) : rest;
}

TEST(ManPages, AreCleanUnderMandocAndGroffLinters) {
  ASSERT_FALSE(pages().empty());
  for (const Page& p : pages()) {
    SCOPED_TRACE(p.name);
    const auto mandoc =
        suite::run({find_program("mandoc"), "-T", "lint", "-W", "warning", roff_path(p)});
    EXPECT_EQ(mandoc.status, 0);
    // At warning level, mandoc must print nothing on either stream.
    EXPECT_EQ(mandoc.out + mandoc.err, "");
    // -z discards groff's output, so only warnings on standard error are judged.
    const auto groff = suite::run({find_program("groff"), "-ww", "-man", "-z", roff_path(p)});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
  }
}

TEST(ManPages, HoldTheSectionsOfTheirKind) {
  // at() throws for a section number that has no entry here.
  const std::map<std::string, std::vector<std::string>> required = {
      {"1",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT",
        "EXAMPLES", "SEE ALSO"}},
      {"3",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "FILES", "ENVIRONMENT", "EXAMPLES",
        "SEE ALSO"}},
      {"5", {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXAMPLES", "SEE ALSO"}},
  };
  for (const Page& p : pages()) {
    SCOPED_TRACE(p.name);
    const std::string roff = suite::read_file(roff_path(p));
    EXPECT_NE(roff.find(".TH \"" + p.title + "\" \"" + p.section + "\""), std::string::npos);
    const std::string text = rendered(p);
    for (const auto& heading : required.at(p.section))
      EXPECT_FALSE(section_text(text, heading).empty()) << "no section " << heading;
    const std::string name = section_text(text, "NAME");
    // The NAME body must start with indentation, then the title, then a space or comma. Dots in
    // the title are escaped so that "vexa.conf" cannot match "vexaXconf".
    EXPECT_TRUE(std::regex_search(
        name,
        std::regex("^ +" + std::regex_replace(p.title, std::regex(R"(\.)"), R"(\.)") + "[ ,]")))
        << name;
  }
}

TEST(ManPages, DescribeEveryOptionTheProgramsHelpNames) {
  suite::TempDir root;
  ASSERT_EQ(install_into(root.path()).status, 0);
  // Captures a short or long option bounded by whitespace, brackets, commas or '='. For example,
  // "[-f file]" yields "-f", and "--conf=PATH" yields "--conf".
  const std::regex option(R"((?:^|[\s\[,])(-[A-Za-z]|--[a-z][a-z_-]*)(?=$|[\s\],=]))");
  for (const Page& p : pages()) {
    if (p.help_args.empty()) continue;
    SCOPED_TRACE(p.name);
    std::vector<std::string> argv = {root.path() + "/usr/bin/" + p.title};
    argv.insert(argv.end(), p.help_args.begin(), p.help_args.end());
    suite::RunOptions opts;
    opts.env = root_env(root.path());
    const auto help = suite::run(argv, opts);
    EXPECT_EQ(help.status, p.help_status) << help.err;

    std::set<std::string> named;
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
      named.insert((*it)[1]);
    // Fewer than two distinct names suggests the help text went unparsed.
    EXPECT_GE(named.size(), 2u) << "the help names almost no option:\n" << help.out;

    const std::string options = section_text(rendered(p), "OPTIONS");
    for (const auto& name : named) {
      // The name must not touch letters, '_' or '-', so "-f" does not match inside "--file" or
      // "-fo".
      const std::regex word("(^|[^A-Za-z_-])" + std::regex_replace(name, std::regex("-"), "\\-") +
                            "($|[^A-Za-z_-])");
      EXPECT_TRUE(std::regex_search(options, word)) << name << " is not described under OPTIONS";
    }
  }
}

}  // namespace
}  // namespace packaging
