// Building records: the 16 fields, the checks on every input, and freeing
// null and partly built records.
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "record_limits.h"
#include "vexa_fixture.h"

namespace {

using vexa_test::build;
using vexa_test::header_keys;
using vexa_test::RecordPtr;

// A well-formed event id of 32 lower-case hex digits, passed to build and to vx_set_event_id and
// expected back verbatim as the value of header 4.
const char* const good_id = "0123456789abcdef0123456789abcdef";

// Returns the value of header i by checking that fields[i] starts with its key from header_keys
// plus ": " and ends in a newline, then cutting both off; for a key "k", the line "k: 3\n" of 5
// bytes with a 3-byte prefix gives substr(3, 5 - 3 - 1) = "3". A mismatch only marks the test
// failed, and the cut is still made on the line as it stands.
std::string value_of(const vx_record* r, int i) {
  std::string line = r->fields[i];
  std::string prefix = std::string(header_keys[i]) + ": ";
  EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  EXPECT_EQ(line.back(), '\n') << line;
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// True only for exactly 32 characters, all from 0-9 and a-f, so upper-case hex digits fail.
bool is_hex32(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keeps what precedes the first newline; with no newline, find gives npos and substr keeps the
// whole text.
std::string first_line_of(const std::string& path) {
  std::string text = suite::read_file(path);
  return text.substr(0, text.find('\n'));
}

// Builds a record with severity 3, a three-part classification, a multi-line body, the fixed id
// and -7, then checks each header against its input or against the host.
TEST(LibvexaRecord, FieldsAfterBuild) {
  std::string body = "line one\nline two\nseverity: 4\n";
  RecordPtr r = build(3, "power/battery/low", body, good_id, -7);
  ASSERT_TRUE(r);
  ASSERT_NE(r->fields, nullptr);

  // Every header is exactly one "key: value\n" line, in order.
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    std::string line = r->fields[i];
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    // Called only for its checks: the test fails when the line lacks its key prefix or its final
    // newline.
    value_of(r.get(), i);
  }
  EXPECT_EQ(value_of(r.get(), 0), "1");
  EXPECT_EQ(value_of(r.get(), 1), "power/battery/low");
  EXPECT_EQ(value_of(r.get(), 2), "3");
  EXPECT_EQ(value_of(r.get(), 3), "-7");
  EXPECT_EQ(value_of(r.get(), 4), good_id);
  // The body sits in the slot after the headers and is kept verbatim, its own lines included, even
  // one that looks like a header.
  EXPECT_STREQ(r->fields[VX_HEADER_COUNT], body.c_str());

  std::string created = value_of(r.get(), 5);
  // The pattern YYYY-MM-DDTHH:MM:SSZ is 4+1+2+1+2+1+2+1+2+1+2+1 = 20 characters, hence the exact
  // size.
  ASSERT_EQ(created.size(), 20u) << created;
  struct tm tm = {};
  // strptime must consume the whole stamp, so end has to point at its terminating null.
  const char* end = strptime(created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  ASSERT_TRUE(end && *end == '\0') << created;
  // timegm reads the parsed fields as UTC, and the stamp may differ from the test's clock by at
  // most 5 seconds.
  EXPECT_LE(std::llabs(static_cast<long long>(timegm(&tm) - time(nullptr))), 5);

  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(value_of(r.get(), 7), u.nodename);
  EXPECT_EQ(value_of(r.get(), 8), u.release);
  EXPECT_EQ(value_of(r.get(), 10), u.machine);
  // Header 6 must hold the first line of /etc/machine-id, or "unknown" when that line is empty.
  std::string machine_id = first_line_of("/etc/machine-id");
  EXPECT_EQ(value_of(r.get(), 6), machine_id.empty() ? "unknown" : machine_id);
  // The remaining headers, from 11 up to the last, are only required to be non-empty.
  for (int i = 11; i < VX_HEADER_COUNT; ++i) EXPECT_FALSE(value_of(r.get(), i).empty());
}

// Records built without an id get random ones: two built in a row must both be 32 hex digits and
// must differ.
TEST(LibvexaRecord, RandomEventIdUnlessOneIsSet) {
  RecordPtr a = build(1, "a/b/c", "x");
  RecordPtr b = build(1, "a/b/c", "x");
  std::string id_a = value_of(a.get(), 4), id_b = value_of(b.get(), 4);
  EXPECT_TRUE(is_hex32(id_a)) << id_a;
  EXPECT_TRUE(is_hex32(id_b)) << id_b;
  EXPECT_NE(id_a, id_b);

  // Setting an id twice keeps the last one.
  ASSERT_EQ(vx_set_event_id(a.get(), "ffffffffffffffffffffffffffffffff"), 0);
  ASSERT_EQ(vx_set_event_id(a.get(), good_id), 0);
  EXPECT_EQ(value_of(a.get(), 4), good_id);
}

// Severities 1 and 4 are the accepted bounds, and "//", three empty parts, is accepted together
// with an empty body.
TEST(LibvexaRecord, AcceptedEdges) {
  for (int severity : {1, 4}) {
    RecordPtr r = build(severity, "//", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(value_of(r.get(), 2), std::to_string(severity));
    EXPECT_STREQ(r->fields[VX_HEADER_COUNT], "");
  }
  // Printable ASCII up to '~', spaces included, is a valid classification:
  // the 94 bytes other than '/' in three parts of at most 40.
  std::string all;
  // Walks ' ' to '~' (95 bytes), skips '/', and inserts '/' when the string reaches 32 and then 65
  // bytes, so the parts hold 32, 32 and 30 bytes. The loop ends because '~' + 1 is 127, still a
  // valid char.
  for (char c = ' '; c <= '~'; ++c) {
    if (c == '/') continue;
    if (all.size() == 32 || all.size() == 65) all += '/';
    all += c;
  }
  // INT_MIN as the last argument shows that header 3 carries any int in full, sign included.
  RecordPtr r = build(2, all, "body", nullptr, INT_MIN);
  ASSERT_TRUE(r);
  EXPECT_EQ(value_of(r.get(), 1), all);
  EXPECT_EQ(value_of(r.get(), 3), std::to_string(INT_MIN));
}

// One create call that must be refused: a label for the trace, plus the severity and the
// classification to pass.
struct CreateRefusal {
  const char* what;
  int severity;
  const char* classification;
};

TEST(LibvexaRecord, CreateRefusals) {
  const CreateRefusal cases[] = {
      {"severity 0", 0, "a/b/c"},
      {"severity 5", 5, "a/b/c"},
      {"severity -1", -1, "a/b/c"},
      {"severity INT_MIN", INT_MIN, "a/b/c"},
      {"null classification", 1, nullptr},
      {"empty classification", 1, ""},
      {"newline forging a header", 1, "a/b/c\nseverity: 4"},
      {"carriage return", 1, "a/b\r/c"},
      {"tab", 1, "a\t/b/c"},
      {"DEL", 1, "a/b/c\x7f"},
      {"byte 128 or more", 1, "caf\xc3\xa9/b/c"},
      {"control at start", 1, "\x01/b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The start value is never dereferenced; the check below passes only if the refusal writes
    // null back through the pointer.
    vx_record* r = reinterpret_cast<vx_record*>(0x1);  // must be reset to null
    EXPECT_EQ(vx_create_record(&r, c.severity, c.classification, 1), -EINVAL);
    EXPECT_EQ(r, nullptr);
  }
  // A null output pointer is itself refused with -EINVAL.
  EXPECT_EQ(vx_create_record(nullptr, 1, "a/b/c", 1), -EINVAL);
}

// Malformed ids are refused: wrong lengths, upper case, a non-hex letter and a trailing newline. A
// null body is refused too.
TEST(LibvexaRecord, EventIdAndPayloadRefusals) {
  RecordPtr r = build(1, "a/b/c", "kept body", good_id);
  ASSERT_TRUE(r);
  const char* const bad_ids[] = {
      nullptr,
      "",
      "0123456789abcdef0123456789abcde",    // 31
      "0123456789abcdef0123456789abcdef0",  // 33
      "0123456789ABCDEF0123456789abcdef",   // upper case
      "0123456789abcdeg0123456789abcdef",   // g
      "0123456789abcdef0123456789abcde\n",  // newline
  };
  for (const char* id : bad_ids) {
    // A null id cannot be streamed into the trace, so it gets a label of its own.
    SCOPED_TRACE(id ? id : "(null)");
    EXPECT_EQ(vx_set_event_id(r.get(), id), -EINVAL);
  }
  EXPECT_EQ(vx_set_payload(r.get(), nullptr), -EINVAL);
  // A refusal leaves the record as it was.
  EXPECT_EQ(value_of(r.get(), 4), good_id);
  EXPECT_STREQ(r->fields[VX_HEADER_COUNT], "kept body");

  // Each entry point answers a null record with -EINVAL.
  EXPECT_EQ(vx_set_event_id(nullptr, good_id), -EINVAL);
  EXPECT_EQ(vx_set_payload(nullptr, "x"), -EINVAL);
  EXPECT_EQ(vx_send_record(nullptr), -EINVAL);
}

// A record, header lines and body, is at most record_max_size bytes: the
// body that fills it exactly is taken, one byte more is refused and leaves
// the body as it was, however long the refused text is.
TEST(LibvexaRecord, PayloadThatMakesTheRecordTooLargeIsRefused) {
  RecordPtr r = build(1, "a/b/c", "kept body");
  ASSERT_TRUE(r);
  // Sums the header lines as built, so fits is exactly the body size that brings the record to
  // record_max_size; if the headers took 1000 bytes, fits would hold record_max_size - 1000 bytes.
  size_t header_size = 0;
  for (int i = 0; i < VX_HEADER_COUNT; ++i) header_size += strlen(r->fields[i]);
  const std::string fits(vexa::record_max_size - header_size, 'f');
  const struct {
    const char* what;
    size_t length;
  } too_large[] = {{"one byte over", fits.size() + 1}, {"16 MiB", size_t{16} << 20}};
  for (const auto& c : too_large) {
    SCOPED_TRACE(c.what);
    const std::string payload(c.length, 'x');
    // Size refusals use -EMSGSIZE, distinct from the -EINVAL given to malformed input.
    EXPECT_EQ(vx_set_payload(r.get(), payload.c_str()), -EMSGSIZE);
    EXPECT_STREQ(r->fields[VX_HEADER_COUNT], "kept body");
  }
  // Done last, so the kept-body checks above still see the original body.
  ASSERT_EQ(vx_set_payload(r.get(), fits.c_str()), 0);
  EXPECT_EQ(strlen(r->fields[VX_HEADER_COUNT]), fits.size());
}

// Frees records in each state one can be left in: null, freshly created, after a refused setter,
// never created, and with a replaced body.
TEST(LibvexaRecord, FreeNullAndPartlyBuilt) {
  // Under the asan preset and valgrind these catch double frees and leaks.
  vx_free_record(nullptr);

  vx_record* created_only = nullptr;
  ASSERT_EQ(vx_create_record(&created_only, 1, "a/b/c", 1), 0);
  // A fresh record already has a non-null string in each of its VX_FIELD_COUNT slots.
  for (int i = 0; i < VX_FIELD_COUNT; ++i) ASSERT_NE(created_only->fields[i], nullptr) << i;
  vx_free_record(created_only);

  vx_record* stopped = nullptr;
  ASSERT_EQ(vx_create_record(&stopped, 1, "a/b/c", 1), 0);
  EXPECT_EQ(vx_set_event_id(stopped, "bad"), -EINVAL);
  vx_free_record(stopped);

  vx_record* refused = nullptr;
  // Severity 9 is refused, which leaves refused null for the free below.
  EXPECT_EQ(vx_create_record(&refused, 9, "a/b/c", 1), -EINVAL);
  vx_free_record(refused);

  vx_record* replaced = nullptr;
  ASSERT_EQ(vx_create_record(&replaced, 1, "a/b/c", 1), 0);
  // Only the second body is kept, and the free afterwards covers a record whose body was replaced.
  ASSERT_EQ(vx_set_payload(replaced, "first"), 0);
  ASSERT_EQ(vx_set_payload(replaced, "second"), 0);
  EXPECT_STREQ(replaced->fields[VX_HEADER_COUNT], "second");
  vx_free_record(replaced);
}

}  // namespace
