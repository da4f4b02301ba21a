// The library's inner parts, tested directly: the configuration file
// parser, the machine facts, the walk to the spool and the opt-in file, and
// which names count as records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "amount.h"
#include "config.h"
#include "facts.h"
#include "path_walk.h"
#include "process.h"
#include "put_text.h"
#include "spool.h"
#include "utc_time.h"

namespace {

// Owns a settings block.
struct Settings {
  // The block is released with free() when the holder goes out of scope; the default null block
  // makes that a no-op.
  vexa::Config* block = nullptr;
  Settings() = default;
  explicit Settings(vexa::Config* b) : block(b) {}
  // Copying is deleted so that two holders never free the same block.
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  ~Settings() { free(block); }
};

// The settings that the file at path gives over base (null: the built-in
// values); the test fails when the file is refused.
vexa::Config* applied(const vexa::Config* base, const std::string& path) {
  // The block read from the file is freed when this function returns; the caller owns only the
  // merged result.
  Settings file;
  // The problem is seeded with non-zero junk, so the checks below prove that config_read clears
  // both fields on success rather than leaving them untouched.
  vexa::ConfigProblem bad = {99, "x"};
  EXPECT_EQ(vexa::config_read(path.c_str(), &file.block, &bad), 0);
  EXPECT_EQ(bad.line, 0u);
  EXPECT_EQ(bad.what, nullptr);
  // A successful read that still leaves a null block gives null here, which each caller's
  // ASSERT_TRUE then reports.
  return file.block ? vexa::config_merge(base, file.block) : nullptr;
}

// One accepted file: its text, and the spool and opt-in paths expected once it is merged over the
// built-in values.
struct GoodFile {
  const char* what;
  std::string text;
  const char* spool;
  const char* opt_in;
};

// Cases that leave a key out expect the built-in values, /var/spool/vexa and /etc/vexa/opt-in,
// since each file is merged over no base.
TEST(LibvexaConfig, GoodFiles) {
  const GoodFile cases[] = {
      {"both keys", "spool_dir = /s\nopt_in_file = /o\n", "/s", "/o"},
      {"empty file", "", "/var/spool/vexa", "/etc/vexa/opt-in"},
      {"comments and blank lines", "# settings\n\n   \n\t# indented comment = x\nspool_dir=/s\n",
       "/s", "/etc/vexa/opt-in"},
      {"blanks around key and value", "  \tspool_dir \t=\t /a b/c \t\n", "/a b/c",
       "/etc/vexa/opt-in"},
      {"CRLF line ends", "spool_dir = /s\r\nopt_in_file = /o\r\n", "/s", "/o"},
      {"no final newline", "opt_in_file = /o", "/var/spool/vexa", "/o"},
      // A value the file gives beside a built-in one of another length:
      // each must keep its own bytes.
      {"longer spool_dir alone", "spool_dir = /a/spool/directory/longer/than/the/default\n",
       "/a/spool/directory/longer/than/the/default", "/etc/vexa/opt-in"},
      {"longer opt_in_file alone", "opt_in_file = /an/opt-in/file/longer/than/the/default\n",
       "/var/spool/vexa", "/an/opt-in/file/longer/than/the/default"},
      // vexactl's keys: a file that holds them is the library's file too.
      {"the upload keys",
       "upload_url = https://collector:19532\nupload_ca_file = /ca.pem\nupload_cert = /c.pem\n"
       "upload_key = /c.key\nspool_dir = /s\n",
       "/s", "/etc/vexa/opt-in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory, so one case's file never carries into the next.
    suite::TempDir dir;
    suite::write_file(dir.file("c"), c.text);
    Settings config(applied(nullptr, dir.file("c")));
    ASSERT_TRUE(config.block);
    EXPECT_STREQ(vexa::config_spool_dir(*config.block), c.spool);
    EXPECT_STREQ(vexa::config_opt_in_file(*config.block), c.opt_in);
    // A copy is the block's bytes and stands on its own.
    Settings copy(vexa::config_copy(*config.block));
    ASSERT_TRUE(copy.block);
    // The size operand is read before memset runs, so every byte of the original, its size field
    // included, is zeroed. The copy still reading right shows it shares no storage with the
    // original.
    memset(config.block, 0, config.block->size);
    EXPECT_STREQ(vexa::config_spool_dir(*copy.block), c.spool);
    EXPECT_STREQ(vexa::config_opt_in_file(*copy.block), c.opt_in);
  }
}

// A file that is refused gives nothing: the settings in force are never
// touched, and *file keeps what it held.
TEST(LibvexaConfig, EachKindOfBadLineRefusesTheWholeFile) {
  // These are the refusal texts config_read leaves in ConfigProblem::what, compared as strings.
  constexpr char invalid[] = "is not a valid setting";
  constexpr char repeated[] = "repeats a setting given before";
  constexpr char hash[] = "has '#' in its value (comments take a line of their own)";
  const struct {
    const char* what;
    std::string line;
    const char* problem;
  } cases[] = {
      {"no equals sign", "spool_dir /x", invalid},
      {"unknown key", "spool = /x", invalid},
      {"key differing in case", "Spool_Dir = /x", invalid},
      {"key with inner blank", "spool dir = /x", invalid},
      {"empty key", " = /x", invalid},
      {"empty value", "spool_dir =", invalid},
      {"relative path", "spool_dir = var/spool", invalid},
      {"relative TLS file", "upload_ca_file = ca.pem", invalid},
      // The amounts: digits and one suffix of their own, fitting 64 bits.
      {"size with a blank before its unit", "spool_max_size = 10 M", invalid},
      {"size with a duration's unit", "spool_max_size = 10d", invalid},
      {"size with a lower-case unit", "spool_max_size = 10m", invalid},
      {"size with a fraction", "spool_max_size = 1.5G", invalid},
      {"negative size", "spool_max_size = -1", invalid},
      {"size with two units", "spool_max_size = 1KK", invalid},
      {"size of 2^64 bytes", "spool_max_size = 16777216T", invalid},
      {"size beyond 64 bits", "spool_max_size = 18446744073709551616", invalid},
      {"unit alone", "record_max_age = d", invalid},
      {"age in weeks", "record_max_age = 2w", invalid},
      {"age with a size's unit", "record_max_age = 1K", invalid},
      {"age with a sign", "record_max_age = +60", invalid},
      {"age of 2^64 seconds in days", "record_max_age = 213503982334602d", invalid},
      {"control character in value", "spool_dir = /x\x01y", invalid},
      {"NUL byte", std::string("spool_dir = /x\0y", 16), "holds a NUL byte"},
      {"value too long", "spool_dir = /" + std::string(5000, 'a'), invalid},
      // A note after a value would otherwise become part of the path.
      {"note after a value", "spool_dir = /x # note", hash},
      {"hash inside a value", "spool_dir = /x#y", hash},
      // The third line repeats the second's key: neither wins silently.
      {"repeated key", "opt_in_file = /again", repeated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    suite::TempDir dir;
    // Two good lines first: they must not be applied either.
    suite::write_file(dir.file("c"),
                      "# head\nopt_in_file = /changed\n" + c.line + "\nspool_dir = /z\n");
    // *file is non-null before the call; after a refusal it must still point at kept, showing that
    // nothing was stored through it.
    vexa::Config kept = {};
    vexa::Config* file = &kept;
    vexa::ConfigProblem bad = {};
    // Every kind of bad line gives -EINVAL; only bad.what tells the kinds apart.
    EXPECT_EQ(vexa::config_read(dir.file("c").c_str(), &file, &bad), -EINVAL);
    EXPECT_EQ(bad.line, 3u);
    EXPECT_STREQ(bad.what, c.problem);
    EXPECT_EQ(file, &kept);
  }
}

// The amounts a file may give to prune's limits, as vexactl reads them.
TEST(LibvexaConfig, SizesAndDurations) {
  // Each amount is checked twice: parsed directly, then given under its key in a file, where the
  // stored value must be the text as written rather than its number.
  const struct {
    const char* text;
    bool size;
    unsigned long long value;
  } cases[] = {
      {"0", true, 0},
      {"4096", true, 4096},
      {"007", true, 7},
      {"1K", true, 1024},
      {"3M", true, 3ULL << 20},
      {"2G", true, 2ULL << 30},
      {"1T", true, 1ULL << 40},
      {"16777215T", true, 16777215ULL << 40},
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"0", false, 0},
      {"90", false, 90},
      {"90s", false, 90},
      {"15m", false, 900},
      {"36h", false, 129600},
      {"30d", false, 2592000},
      {"213503982334601d", false, 213503982334601ULL * 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // got starts at a value no case expects, so a parser that reports success without storing
    // fails the check.
    unsigned long long got = 12345;
    const int r = c.size ? vexa::parse_size(c.text, strlen(c.text), &got)
                         : vexa::parse_duration(c.text, strlen(c.text), &got);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, c.value);
    // The file takes it, under its key.
    suite::TempDir dir;
    // The text goes into the file unchanged, so the stored value must compare equal as text: "007"
    // stays "007" and does not become 7.
    suite::write_file(dir.file("c"), std::string(c.size ? "spool_max_size" : "record_max_age") +
                                         " = " + c.text + "\n");
    Settings config(applied(nullptr, dir.file("c")));
    ASSERT_TRUE(config.block);
    EXPECT_STREQ(vexa::config_value(*config.block, c.size ? vexa::config_key("spool_max_size")
                                                          : vexa::config_key("record_max_age")),
                 c.text);
  }
  // Unset unless a file sets them.
  Settings builtin(vexa::config_merge(nullptr, nullptr));
  ASSERT_TRUE(builtin.block);
  EXPECT_EQ(vexa::config_value(*builtin.block, vexa::config_key("spool_max_size")), nullptr);
  EXPECT_EQ(vexa::config_value(*builtin.block, vexa::config_key("record_max_age")), nullptr);
}

TEST(LibvexaConfig, UnreadableFiles) {
  suite::TempDir dir;
  // The file is 64 * 1024 + 1 bytes, all '#', so its content alone would be valid and only its
  // size makes config_read answer -EFBIG.
  suite::write_file(dir.file("big"), std::string(64 * 1024 + 1, '#'));
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"missing file", dir.file("missing"), -ENOENT},
      {"directory", dir.path(), -EISDIR},
      {"one byte over 64 KiB", dir.file("big"), -EFBIG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vexa::Config kept = {};
    vexa::Config* file = &kept;
    // A null problem pointer is passed; these failures come from reading the file, not from a
    // line.
    EXPECT_EQ(vexa::config_read(c.path.c_str(), &file, nullptr), c.error);
    EXPECT_EQ(file, &kept);
  }
}

// The largest file accepted, 64 KiB, is read whole: a setting on its last
// line counts.
TEST(LibvexaConfig, FileOfTheLargestSizeIsReadWhole) {
  suite::TempDir dir;
  const std::string first = "spool_dir = /first\n", last = "opt_in_file = /last\n";
  // The note fills the gap exactly. 65536 minus the two setting lines, minus 3 for its own "# "
  // and newline, leaves the three lines at 65536 bytes in total.
  const std::string note =
      "# " + std::string(64 * 1024 - first.size() - last.size() - 3, 'n') + "\n";
  suite::write_file(dir.file("c"), first + note + last);
  ASSERT_EQ(suite::read_file(dir.file("c")).size(), 64u * 1024);
  Settings config(applied(nullptr, dir.file("c")));
  ASSERT_TRUE(config.block);
  EXPECT_STREQ(vexa::config_spool_dir(*config.block), "/first");
  EXPECT_STREQ(vexa::config_opt_in_file(*config.block), "/last");
}

TEST(LibvexaConfig, LaterFilesOverrideEarlierKeys) {
  suite::TempDir dir;
  suite::write_file(dir.file("a"), "spool_dir = /a\nopt_in_file = /a-opt\n");
  suite::write_file(dir.file("b"), "spool_dir = /b\n");
  Settings a(applied(nullptr, dir.file("a")));
  ASSERT_TRUE(a.block);
  // b is merged over a: the key b sets wins, and opt_in_file, which only a sets, carries over.
  Settings b(applied(a.block, dir.file("b")));
  ASSERT_TRUE(b.block);
  EXPECT_STREQ(vexa::config_spool_dir(*b.block), "/b");
  EXPECT_STREQ(vexa::config_opt_in_file(*b.block), "/a-opt");
  // The earlier block is the earlier settings still.
  EXPECT_STREQ(vexa::config_spool_dir(*a.block), "/a");
}

// A fake root holding the files the facts come from.
struct FactsCase {
  // files pairs each path under the fake root with its contents; the five strings are the expected
  // facts, "unknown" where no file gives one.
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  const char* machine_id;
  const char* os_name;
  const char* vendor;
  const char* product;
  const char* cpu;
};

// Writes text at root + rel, first making each missing directory between them with mode 0755. The
// search starts one past the root's own path, so the root and its ancestors are never passed to
// mkdir. mkdir failures are ignored, so a directory that already exists is fine. For example,
// "/etc/os-release" makes root/etc, then writes the file.
void put(const suite::TempDir& root, const std::string& rel, const std::string& text) {
  std::string path = root.path() + rel;
  for (size_t slash = path.find('/', root.path().size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  suite::write_file(path, text);
}

TEST(LibvexaFacts, FromFilesOrUnknown) {
  // The cases check several rules. os-release falls back to /usr/lib. Double or single quotes are
  // stripped and trailing blanks dropped. Only the first model name counts. Each control character
  // (ESC, CR, tab) becomes '?', and a value stops at its newline. A value that is empty or blank,
  // or sits under a longer key such as PRETTY_NAME_X, gives "unknown".
  const FactsCase cases[] = {
      {"nothing readable", {}, "unknown", "unknown", "unknown", "unknown", "unknown"},
      {"all present",
       {{"/etc/machine-id", "0123abcd\n"},
        {"/etc/os-release", "NAME=Test\nPRETTY_NAME=\"Test OS 1 (x)\"\nID=test\n"},
        {"/sys/class/dmi/id/sys_vendor", "ACME Corp.\n"},
        {"/sys/class/dmi/id/product_name", "Box 9000  \n"},
        {"/proc/cpuinfo",
         "processor\t: 0\nvendor_id\t: X\nmodel name\t: Test CPU @ 2.0GHz\n"
         "processor\t: 1\nmodel name\t: Other CPU\n"}},
       "0123abcd",
       "Test OS 1 (x)",
       "ACME Corp.",
       "Box 9000",
       "Test CPU @ 2.0GHz"},
      {"os-release only under /usr/lib, single quotes",
       {{"/usr/lib/os-release", "PRETTY_NAME='Fallback OS'\n"}},
       "unknown",
       "Fallback OS",
       "unknown",
       "unknown",
       "unknown"},
      {"control characters cannot make a second line",
       {{"/sys/class/dmi/id/product_name", "Evil\x1b[2Jname\rseverity: 4\nsecond line\n"},
        {"/etc/os-release", "PRETTY_NAME=\"a\tb\"\n"}},
       "unknown",
       "a?b",
       "unknown",
       "Evil?[2Jname?severity: 4",
       "unknown"},
      {"empty files and keys without values",
       {{"/etc/machine-id", "\n"},
        {"/etc/os-release", "PRETTY_NAME_X=\"no\"\nPRETTY_NAME=\n"},
        {"/proc/cpuinfo", "model name:\n"}},
       "unknown",
       "unknown",
       "unknown",
       "unknown",
       "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    suite::TempDir root;
    for (const auto& [rel, text] : c.files) put(root, rel, text);
    vexa::Facts facts;
    // Every byte is filled with 'x' first, so each field must be written by facts_read_files, with
    // "unknown" where nothing is found, for the checks to pass.
    memset(&facts, 'x', sizeof facts);
    vexa::facts_read_files(root.path().c_str(), &facts);
    EXPECT_STREQ(facts.machine_id, c.machine_id);
    EXPECT_STREQ(facts.os_name, c.os_name);
    EXPECT_STREQ(facts.system_vendor, c.vendor);
    EXPECT_STREQ(facts.product_name, c.product);
    EXPECT_STREQ(facts.cpu_model, c.cpu);
  }
}

TEST(LibvexaFacts, LongValuesAreCut) {
  suite::TempDir root;
  put(root, "/etc/machine-id", std::string(1000, 'm') + "\n");
  vexa::Facts facts;
  vexa::facts_read_files(root.path().c_str(), &facts);
  // Exactly fact_capacity - 1 characters survive, the last byte of the field holding the
  // terminating NUL.
  EXPECT_EQ(std::string(facts.machine_id), std::string(vexa::fact_capacity - 1, 'm'));
}

// The files are read in pieces: the rest of a long line must never pass for
// a line of its own, wherever the piece boundary falls, and a long first
// line still gives its head.
TEST(LibvexaFacts, LongLinesAreSkippedWhole) {
  // The filler lengths sit just below, on and just above 1024 and 2048, so the end of each long
  // line falls on either side of those sizes.
  for (size_t filler : {255, 1000, 1023, 1024, 1025, 2047, 2048, 2049, 5000}) {
    SCOPED_TRACE(filler);
    suite::TempDir root;
    const std::string x(filler, 'x');
    put(root, "/etc/machine-id", std::string(filler, 'm') + "tail\n");
    // The long comment line ends in PRETTY_NAME="wrong"; if that tail were read as a line of its
    // own, os_name would come out "wrong" instead of "right".
    put(root, "/etc/os-release", "#" + x + "PRETTY_NAME=\"wrong\"\nPRETTY_NAME=\"right\"\n");
    // The long line here is the flags line, and the model name after it must still be found.
    put(root, "/proc/cpuinfo",
        "processor\t: 0\nflags\t\t: " + x + "\nmodel name\t: long flags first\n");
    vexa::Facts facts;
    vexa::facts_read_files(root.path().c_str(), &facts);
    EXPECT_EQ(std::string(facts.machine_id), std::string(vexa::fact_capacity - 1, 'm'));
    EXPECT_STREQ(facts.os_name, "right");
    EXPECT_STREQ(facts.cpu_model, "long flags first");
  }
}

// Only the head of a file is searched (16 KiB), so a huge or endless file
// cannot keep a sender reading.
TEST(LibvexaFacts, OnlyTheHeadOfAFileIsSearched) {
  std::string comments;
  while (comments.size() < 16 * 1024) comments += "# " + std::string(60, 'c') + "\n";
  suite::TempDir root;
  put(root, "/etc/os-release", comments + "PRETTY_NAME=\"too far\"\n");
  put(root, "/proc/cpuinfo", "model name\t: near\n" + comments);
  vexa::Facts facts;
  vexa::facts_read_files(root.path().c_str(), &facts);
  EXPECT_STREQ(facts.os_name, "unknown");
  EXPECT_STREQ(facts.cpu_model, "near");
}

// Only one shape is accepted: 8 digits, T, 6 digits, '.', 9 digits, Z, '-', then 32 lowercase hex
// digits. Anything longer or shorter, uppercase hex, another separator, dots, path parts, blanks,
// control or non-ASCII bytes is refused.
TEST(LibvexaSpool, RecordNames) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"20240501T123456.123456789Z-0123456789abcdef0123456789abcdef", true},
      {"20240501T123456.123456789Z-0123456789abcdef0123456789abcdef-42-7", false},
      {"20240501T123456.123456789Z-0123456789abcdef0123456789abcde", false},
      {"20240501T123456.123456789Z-0123456789ABCDEF0123456789abcdef", false},
      {"2024050xT123456.123456789Z-0123456789abcdef0123456789abcdef", false},
      {"20240501T123456.123456789Z_0123456789abcdef0123456789abcdef", false},
      {"a", false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {".vexa-42-1.tmp", false},
      {"record.tmp", false},
      {"../etc/passwd", false},
      {"a/b", false},
      {"/etc/passwd", false},
      {"with space", false},
      {"tab\there", false},
      {"new\nline", false},
      {"caf\xc3\xa9", false},
      {std::string(255, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexa::spool_is_record_name(c.name.c_str()), c.accepted) << c.name;
  }
  // Null must give false.
  EXPECT_FALSE(vexa::spool_is_record_name(nullptr));
}

// The record's clock, against the C library's own calendar and strftime.
// The walk from / to the directory that holds a path's last component:
// where it arrives, and what it refuses on the way. "D" stands for the
// test's directory.
TEST(LibvexaWalk, WhereTheWalkArrivesAndWhatItRefuses) {
  // Giving the link "theirs" another owner with lchown needs root; the test calls uid 65534
  // nobody.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  constexpr uid_t nobody = 65534;
  struct Case {
    const char* what;
    const char* path;
    // With fail, a missing directory ends the walk with -ENOENT; with create, it is made and the
    // walk goes on.
    vexa::missing how;
    int result;
    const char* arrives;  // the directory reached, or the refusal's text
  };
  // "named as where the link led" expects the refusal to name the resolved directory D/a/open, not
  // the path as given through abs.
  const Case cases[] = {
      {"plain", "D/a/b/leaf", vexa::missing::fail, 0, "D/a/b"},
      {"trailing slashes", "D/a/b/leaf//", vexa::missing::fail, 0, "D/a/b"},
      {". and ..", "D/a/./b/../b/leaf", vexa::missing::fail, 0, "D/a/b"},
      {"root's link, absolute", "D/abs/b/leaf", vexa::missing::fail, 0, "D/a/b"},
      {"root's link, relative", "D/a/rel/leaf", vexa::missing::fail, 0, "D/a/b"},
      {"named as where the link led", "D/abs/open/leaf", vexa::missing::fail, -EPERM,
       "D/a/open is writable by others and not sticky"},
      {"writable by others, sticky", "D/sticky/leaf", vexa::missing::fail, 0, "D/sticky"},
      {"writable by the group", "D/group/leaf", vexa::missing::fail, -EPERM,
       "D/group is writable by others and not sticky"},
      {"another user's link", "D/theirs/leaf", vexa::missing::fail, -EPERM,
       "D/theirs is a symbolic link that belongs to another user"},
      {"a link loop", "D/loop/leaf", vexa::missing::fail, -ELOOP, ""},
      {"a file on the way", "D/file/leaf", vexa::missing::fail, -ENOTDIR, ""},
      {"missing", "D/none/leaf", vexa::missing::fail, -ENOENT, ""},
      {"missing, made", "D/made/deeper/leaf", vexa::missing::create, 0, "D/made/deeper"},
      {"nothing made below a refusal", "D/open/made/leaf", vexa::missing::create, -EPERM,
       "D/open is writable by others and not sticky"},
      {"relative", "a/b/leaf", vexa::missing::fail, -EINVAL, ""},
      {"the root alone", "/", vexa::missing::fail, -EINVAL, ""},
      {"last component ..", "D/a/b/..", vexa::missing::fail, -EINVAL, ""},
  };
  suite::TempDir dir;
  const std::string d = dir.path();
  // D itself is set to 0755, so the only directories writable by others are the ones the chmods
  // below open up.
  chmod(d.c_str(), 0755);
  for (const char* sub : {"a", "a/b", "open", "a/open", "sticky", "group"})
    ASSERT_EQ(mkdir((d + "/" + sub).c_str(), 0755), 0) << sub;
  // open and a/open are writable by all without the sticky bit and must be refused. sticky has the
  // bit and passes. group is writable by its group only and is refused with the same text.
  chmod((d + "/open").c_str(), 0777);
  chmod((d + "/a/open").c_str(), 0777);
  chmod((d + "/sticky").c_str(), 01777);
  chmod((d + "/group").c_str(), 0775);
  // abs is an absolute link to D/a, and rel is a relative link that resolves from D/a to D/a/b.
  // theirs also leads to D/a but is owned by another user, and loop names itself.
  ASSERT_EQ(symlink((d + "/a").c_str(), (d + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("../a/b", (d + "/a/rel").c_str()), 0);
  ASSERT_EQ(symlink((d + "/a").c_str(), (d + "/theirs").c_str()), 0);
  ASSERT_EQ(lchown((d + "/theirs").c_str(), nobody, nobody), 0);
  ASSERT_EQ(symlink("loop", (d + "/loop").c_str()), 0);
  suite::write_file(d + "/file", "");

  // Searched on after each replacement: the temporary directory's own name
  // may end in "D".
  const auto in_d = [&](std::string text) {
    // After "D" is replaced by d, the search resumes at the '/' just past the inserted text, so a
    // "D/" inside d itself is never replaced again. For example, with d = "/tmp/xD", "D/a" becomes
    // "/tmp/xD/a" once.
    for (size_t at = 0; (at = text.find("D/", at)) != std::string::npos; at += d.size())
      text.replace(at, 1, d);
    return text;
  };
  // The restrictive umask shows that directories made by missing::create still get mode 0755, as
  // checked after the loop.
  const mode_t saved = umask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vexa::PathEnd end;
    vexa::Refusal why;
    int r = vexa::walk_to_parent(in_d(c.path).c_str(), c.how, &end, &why);
    EXPECT_EQ(r, c.result) << why.text;
    // On success the walk gives an open directory descriptor and the last component. The directory
    // is compared by inode, since links, "." and ".." reach it under other names.
    if (r == 0) {
      EXPECT_STREQ(end.name, "leaf");
      struct stat reached, expected;
      ASSERT_EQ(fstat(end.dirfd, &reached), 0);
      ASSERT_EQ(stat(in_d(c.arrives).c_str(), &expected), 0);
      EXPECT_EQ(reached.st_ino, expected.st_ino);
      // The caller owns dirfd and must close it.
      close(end.dirfd);
    } else {
      // On failure dirfd is -1 and why.text holds the refusal. It is expected empty for ELOOP,
      // ENOTDIR, ENOENT and EINVAL, which have no refusal text.
      EXPECT_EQ(end.dirfd, -1);
      EXPECT_EQ(why.text, in_d(c.arrives));
    }
  }
  umask(saved);
  // Made with mode 0755, whatever the umask; nothing below the refusal.
  struct stat st;
  for (const char* made : {"made", "made/deeper"}) {
    ASSERT_EQ(stat((d + "/" + made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
  }
  // open/made must not exist: creation stops at the refused directory before making anything below
  // it.
  EXPECT_NE(stat((d + "/open/made").c_str(), &st), 0);
}

TEST(LibvexaClock, CalendarMatchesGmtime) {
  // The moments cover the epoch and one second before it, day boundaries, the 2000 leap day and
  // the day after it, and 2100-03-01 with the day before it (2100 has no leap day). They also
  // reach years 1900 and 9999.
  const long long moments[] = {
      0,
      -1,
      59,
      86399,
      86400,
      951782400 /* 2000-02-29 */,
      951868800,
      4107542400 /* 2100-03-01 */,
      4107456000,
      1709251199,
      253402300799 /* 9999-12-31 */,
      -2208988800 /* 1900-01-01 */,
      1234567890,
  };
  for (long long t : moments) {
    SCOPED_TRACE(t);
    vexa::UtcTime got;
    // The nanoseconds, 7, must pass through unchanged, which the last field check confirms.
    vexa::utc_from_seconds(t, 7, &got);
    const time_t tt = static_cast<time_t>(t);
    struct tm want;
    ASSERT_NE(gmtime_r(&tt, &want), nullptr);
    EXPECT_EQ(got.year, want.tm_year + 1900LL);
    EXPECT_EQ(got.month, want.tm_mon + 1);
    EXPECT_EQ(got.day, want.tm_mday);
    EXPECT_EQ(got.hour, want.tm_hour);
    EXPECT_EQ(got.minute, want.tm_min);
    EXPECT_EQ(got.second, want.tm_sec);
    EXPECT_EQ(got.nanoseconds, 7);
    // And as records and their names write it.
    char want_text[64], got_text[vexa::utc_text_capacity + 1];
    strftime(want_text, sizeof want_text, "%Y-%m-%dT%H:%M:%S", &want);
    *vexa::put_utc(got_text, got, true) = '\0';
    EXPECT_STREQ(got_text, want_text);
    strftime(want_text, sizeof want_text, "%Y%m%dT%H%M%S", &want);
    *vexa::put_utc(got_text, got, false) = '\0';
    EXPECT_STREQ(got_text, want_text);
  }
}

// Record lines and names write their numbers without printf; they must read
// exactly as printf's "%0*lld" and "%0*llu" would write them.
TEST(LibvexaText, DecimalsAsPrintfWritesThem) {
  // LLONG_MIN is included because its magnitude does not fit in a long long, so it cannot simply
  // be negated. Negative values with a width check printf's rule that zeros go after the sign: -7
  // at width 4 is "-007".
  const long long values[] = {0,    1,    -1,        7,         -7,        10,       99,
                              -100, 2026, 123456789, 999999999, LLONG_MAX, LLONG_MIN};
  for (long long v : values) {
    for (int width : {0, 1, 2, 4, 9, 20}) {
      SCOPED_TRACE(testing::Message() << v << " width " << width);
      char want[64], got[64];
      snprintf(want, sizeof want, "%0*lld", width, v);
      *vexa::put_signed(got, v, width) = '\0';
      EXPECT_STREQ(got, want);
      // Negative values skip the unsigned check, since converted they would be a different number.
      if (v < 0) continue;
      snprintf(want, sizeof want, "%0*llu", width, static_cast<unsigned long long>(v));
      *vexa::put_unsigned(got, static_cast<unsigned long long>(v), width) = '\0';
      EXPECT_STREQ(got, want);
    }
  }
  char got[64];
  *vexa::put_unsigned(got, ULLONG_MAX, 0) = '\0';
  EXPECT_STREQ(got, "18446744073709551615");
}

}  // namespace
