// Numeric conversions and the checks of classification, severity and event id.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

using namespace recordgen;

namespace {

// Each expected message is compared byte for byte with the run's whole standard error, trailing
// newline included.
const std::string size_msg = "Error: Valid size for classification is 1-122 chars\n";
const std::string non_ascii_msg =
    "Error: Non-ascii characters detected in classification - aborting\n";
const std::string part_msg =
    "Error: Classification strings between slashes should have at most 40 chars\n";
const std::string slashes_msg =
    "Error: Classification needs to be in most/to/least specific format, 2 '/' required.\n";
const std::string severity_msg = "Error: Valid range for severity is 1-4\n";
const std::string required_msg = "Error: Classification required. See --help.\n";
const std::string severity_number_msg = "Invalid severity number. Must be an integer\n";
const std::string version_number_msg = "Invalid record-version number. Must be an integer\n";
// The conversion-failure messages end with the C library's text for ERANGE, so taking it from
// strerror keeps the expectation in step with the running library's wording.
const std::string out_of_range = strerror(ERANGE);

// Thirty-two lowercase hex digits, the only length and alphabet the event-id cases below accept.
const std::string valid_id = "0123456789abcdef0123456789abcdef";

std::string rep(char c, size_t n) {
  return std::string(n, c);
}

// A row either fails with a message, or passes and hands these create
// arguments (and event id) to the library.
struct Case {
  std::vector<std::string> args;
  // The expected standard error, matched exactly; empty means the run must succeed.
  std::string err;
  std::string create_args;  // used when err is empty
  // The event id expected to reach the library; empty when no -e is given.
  std::string event_id = "";
};

// On success the run must exit 0 with exactly the calls post_calls builds from the create
// arguments, the body read from standard input and the event id. On failure it must exit 1 with no
// library call at all, so every check has to finish before the first call. Standard output stays
// empty either way.
void check(const Case& c) {
  GenRun run = run_with_double(c.args, {.stdin_data = "body"});
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, c.err);
  if (c.err.empty()) {
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.calls, post_calls(1, c.create_args, "body", c.event_id));
  } else {
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(run.calls.empty()) << testing::PrintToString(run.calls);
  }
}

std::vector<std::string> with_class(const std::string& classification) {
  return {"-c", classification};
}

TEST(RecordGenValidation, Classification) {
  // Forty is the most a part between slashes may hold, so three such parts and two slashes give
  // 122, the longest accepted classification; c123 lengthens the first part by one. The non-ASCII
  // variant spends two bytes on one character, so its first part is 41 bytes and the whole is 123.
  const std::string p40 = rep('a', 40), p41 = rep('b', 41);
  const std::string c122 = p40 + "/" + p40 + "/" + p40;
  const std::string c123 = p41 + "/" + p40 + "/" + p40;
  const std::string c123_non_ascii = "\xc3\xa9" + rep('x', 39) + "/" + p40 + "/" + p40;
  ASSERT_EQ(c122.size(), 122u);
  ASSERT_EQ(c123.size(), 123u);
  ASSERT_EQ(c123_non_ascii.size(), 123u);
  // Read together, the failures give the order of the checks: presence, total length
  // (c123_non_ascii reports size), then bytes of 0x80 and above, then each part's length, then the
  // slash count. Spaces and control bytes pass, "\x80" reports non-ASCII despite having no slash,
  // and empty parts as in "//" are allowed.
  const Case cases[] = {
      {{}, required_msg, ""},
      {with_class("a/b/c"), "", "severity=1 class=a/b/c version=1"},
      {with_class("//"), "", "severity=1 class=// version=1"},
      {with_class("/x/"), "", "severity=1 class=/x/ version=1"},
      {with_class(" a b/\t\x01\x7f/c "), "", "severity=1 class= a b/\t\x01\x7f/c  version=1"},
      {with_class(c122), "", "severity=1 class=" + c122 + " version=1"},
      {with_class(""), size_msg, ""},
      {with_class(c123), size_msg, ""},
      {with_class(c123_non_ascii), size_msg, ""},
      {with_class("a/\xc3\xa9/c"), non_ascii_msg, ""},
      {with_class("\x80"), non_ascii_msg, ""},
      {with_class(p41 + "/b/c"), part_msg, ""},
      {with_class("a/" + p41 + "/c"), part_msg, ""},
      {with_class("a/b/" + p41), part_msg, ""},
      // The long part is found before the slashes are counted.
      {with_class(p41 + "/b"), part_msg, ""},
      {with_class(p41), part_msg, ""},
      {with_class("a/b/c/" + p41), part_msg, ""},
      {with_class("a/b"), slashes_msg, ""},
      {with_class("a/b/c/d"), slashes_msg, ""},
      {with_class("abc"), slashes_msg, ""},
      // The last occurrence is the one judged and used.
      {{"-c", "x/y/z", "-c", "a/b/c"}, "", "severity=1 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-c", "a/b"}, slashes_msg, ""},
      // The order of the checks.
      {{"-c", "a/b", "-s", "9", "-e", "x"}, slashes_msg, ""},
      {{"-s", "9", "-e", "x"}, required_msg, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    check(c);
  }
}

// Severity accepts leading blanks and a plus sign but no trailing text, and an empty string counts
// as 0, so it fails the range check rather than the number check. Values are judged whole:
// 4294967297 is refused rather than wrapped to 1, and the largest unsigned 64-bit value still gets
// the range message. One past that value overflows the conversion and reports ERANGE, and with -s
// given twice the last value wins.
TEST(RecordGenValidation, Severity) {
  const Case cases[] = {
      {{"-c", "a/b/c", "-s", "1"}, "", "severity=1 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-s", "4"}, "", "severity=4 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-s", " 4"}, "", "severity=4 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-s", "+3"}, "", "severity=3 class=a/b/c version=1"},
      {{"-c", "a/b/c", "--severity=2"}, "", "severity=2 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-s2", "-s", "3"}, "", "severity=3 class=a/b/c version=1"},
      {{"-c", "a/b/c", "-s", "0"}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", "5"}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", "-1"}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", "4294967297"}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", "18446744073709551615"}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", ""}, severity_msg, ""},
      {{"-c", "a/b/c", "-s", "4x"}, severity_number_msg, ""},
      {{"-c", "a/b/c", "-s", "4 "}, severity_number_msg, ""},
      {{"-c", "a/b/c", "-s", " "}, severity_number_msg, ""},
      {{"-c", "a/b/c", "-s", "99999999999999999999"},
       "ERROR: Failed to convert severity number: " + out_of_range + "\n",
       ""},
      {{"-c", "a/b/c", "-s", "18446744073709551616"},
       "ERROR: Failed to convert severity number: " + out_of_range + "\n",
       ""},
      // Conversion failures end the run inside the option loop, before the
      // classification is looked at.
      {{"-c", "a/b", "-s", "4x"}, severity_number_msg, ""},
      {{"-s", "99999999999999999999", "-c", "a/b"},
       "ERROR: Failed to convert severity number: " + out_of_range + "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    check(c);
  }
}

// Unlike severity, the record version has no range check: the decimal value's low 32 bits are
// taken as a signed int, so 4294967295 gives -1, 4294967298 gives 2 and 2147483648 gives
// -2147483648. An empty string yields 0 with no error, a hex prefix is rejected as trailing text,
// and only overflow of the conversion itself reports ERANGE.
TEST(RecordGenValidation, RecordVersionKeepsTheLow32Bits) {
  const Case cases[] = {
      {{"-c", "a/b/c", "-R", "7"}, "", "severity=1 class=a/b/c version=7"},
      {{"-c", "a/b/c", "-R", " 7"}, "", "severity=1 class=a/b/c version=7"},
      {{"-c", "a/b/c", "--record-version=0"}, "", "severity=1 class=a/b/c version=0"},
      {{"-c", "a/b/c", "-R", ""}, "", "severity=1 class=a/b/c version=0"},
      {{"-c", "a/b/c", "-R", "4294967295"}, "", "severity=1 class=a/b/c version=-1"},
      {{"-c", "a/b/c", "-R", "4294967296"}, "", "severity=1 class=a/b/c version=0"},
      {{"-c", "a/b/c", "-R", "4294967298"}, "", "severity=1 class=a/b/c version=2"},
      {{"-c", "a/b/c", "-R", "-1"}, "", "severity=1 class=a/b/c version=-1"},
      {{"-c", "a/b/c", "-R", "2147483648"}, "", "severity=1 class=a/b/c version=-2147483648"},
      {{"-c", "a/b/c", "-R", "7x"}, version_number_msg, ""},
      {{"-c", "a/b/c", "-R", "0x10"}, version_number_msg, ""},
      {{"-c", "a/b/c", "-R", "99999999999999999999"},
       "ERROR: Failed to convert record-version number: " + out_of_range + "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    check(c);
  }
}

// The length is judged first, then each character from position 0, and the first byte outside
// lowercase hex is reported with its zero-based position. Only the last -e or --event-id counts,
// so an earlier bad one does no harm.
TEST(RecordGenValidation, EventId) {
  const std::string base = "severity=1 class=a/b/c version=1";
  std::string upper_at_10 = valid_id;
  // Uppercase hex is rejected, and the cases at positions 10 and 31 show the scan reaches the last
  // character.
  upper_at_10[10] = 'A';
  std::string bad_last = valid_id;
  bad_last[31] = 'g';
  const Case cases[] = {
      {{"-c", "a/b/c", "-e", valid_id}, "", base, valid_id},
      {{"-c", "a/b/c", "-e", "x", "--event-id", valid_id}, "", base, valid_id},
      {{"-c", "a/b/c", "-e", valid_id.substr(0, 31)},
       "Error: event_id length 31 it should have 32 characters\n",
       ""},
      {{"-c", "a/b/c", "-e", valid_id + "0"},
       "Error: event_id length 33 it should have 32 characters\n",
       ""},
      {{"-c", "a/b/c", "-e", ""}, "Error: event_id length 0 it should have 32 characters\n", ""},
      {{"-c", "a/b/c", "-e", upper_at_10},
       "Error: event_id contains invalid character 'A' at position 10, valid characters are "
       "0123456789abcdef\n",
       ""},
      {{"-c", "a/b/c", "-e", bad_last},
       "Error: event_id contains invalid character 'g' at position 31, valid characters are "
       "0123456789abcdef\n",
       ""},
      {{"-c", "a/b/c", "-e", " " + valid_id.substr(1)},
       "Error: event_id contains invalid character ' ' at position 0, valid characters are "
       "0123456789abcdef\n",
       ""},
      // Severity is judged before the event id.
      {{"-c", "a/b/c", "-s", "0", "-e", "x"}, severity_msg, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    check(c);
  }
}

}  // namespace
