// The record -> journal entry formatter on arbitrary record files, checked
// by an independent reader of the Journal Export Format (a round trip):
// - the text is taken as a record exactly when its 15 header lines are in
//   order and creation_time is a UTC time, which timegm reads the same way;
// - the export form parses back into one entry holding every field, each
//   value byte for byte, with a valid name; __REALTIME_TIMESTAMP is there;
//   no value is empty in the length-prefixed form (the collector would
//   drop the field), and a value with a line feed or that is not text is
//   length-prefixed;
// - the JSON form stays within the capacity and holds no raw control byte.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "header_keys.h"
#include "journal_entry.h"
#include "journal_export.h"
#include "record_limits.h"
#include "record_text.h"

namespace {

constexpr char record_name[] = "20260501T000000.000000001Z-0123456789abcdef0123456789abcdef";
constexpr uid_t owner = 4242;

bool valid_field_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Reference reading of a creation time: microseconds since 1970 through
// timegm; -1 when it is not a time of the accepted form.
long long reference_usec(const std::string& t) {
  static constexpr size_t digit_at[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  if (t.size() < 20) return -1;
  for (size_t i : digit_at)
    if (t[i] < '0' || t[i] > '9') return -1;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return -1;
  int y = std::stoi(t.substr(0, 4)), mo = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  int h = std::stoi(t.substr(11, 2)), mi = std::stoi(t.substr(14, 2)),
      s = std::stoi(t.substr(17, 2));
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  time_t at = timegm(&tm);
  // timegm carries over out-of-range parts; the formatter refuses them.
  if (tm.tm_year != y - 1900 || tm.tm_mon != mo - 1 || tm.tm_mday != d || tm.tm_hour != h ||
      tm.tm_min != mi || tm.tm_sec != s || y < 1970)
    return -1;
  size_t p = 19;
  long long micro = 0;
  if (t[p] == '.') {
    size_t digits = 0;
    while (p + 1 + digits < t.size() && t[p + 1 + digits] >= '0' && t[p + 1 + digits] <= '9') {
      if (digits < 6) micro = micro * 10 + (t[p + 1 + digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 9) return -1;
    for (size_t k = digits; k < 6; ++k) micro *= 10;
    p += 1 + digits;
  }
  if (p + 1 != t.size() || t[p] != 'Z') return -1;
  return static_cast<long long>(at) * 1000000 + micro;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vexa::record_max_size) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  vexa::JournalEntry entry;
  int r = vexa::journal_entry_of(text, size, record_name, owner, &entry);

  vexa::RecordHead head;
  vexa::parse_record_head(text, size, &head);
  long long usec = -1;
  if (head.lines == VX_HEADER_COUNT)
    usec = reference_usec(std::string(head.value[vexa::field_creation_time],
                                      head.value_length[vexa::field_creation_time]));
  // A zero timestamp would be no time at all: refused too.
  bool expected = usec > 0;
  FUZZ_CHECK((r == 0) == expected, "taken %d, expected %d", r == 0, expected);
  if (r != 0) return 0;

  std::vector<char> out(vexa::journal_entry_capacity(size));
  size_t n = vexa::put_export_entry(entry, out.data());
  FUZZ_CHECK(n <= out.size(), "export form overran its capacity: %zu", n);
  std::vector<suite::ExportEntry> parsed;
  std::string error;
  FUZZ_CHECK(suite::parse_journal_export(std::string(out.data(), n), &parsed, &error), "%s",
             error.c_str());
  FUZZ_CHECK(parsed.size() == 1, "%zu entries", parsed.size());
  const suite::ExportEntry& got = parsed[0];
  FUZZ_CHECK(got.size() == static_cast<size_t>(entry.count), "%zu fields", got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const vexa::JournalField& f = entry.fields[i];
    FUZZ_CHECK(valid_field_name(got[i].name), "field name %s", got[i].name.c_str());
    FUZZ_CHECK(got[i].name == f.name, "field %zu", i);
    FUZZ_CHECK(got[i].value == std::string(f.value, f.length), "value of %s", f.name);
    FUZZ_CHECK(!(got[i].binary && got[i].value.empty()), "%s empty and length-prefixed", f.name);
    bool text_form = vexa::journal_printable(f.value, f.length, false);
    FUZZ_CHECK(got[i].binary == (!text_form && f.length > 0), "form of %s", f.name);
  }
  const std::string* when = suite::field_of(got, "__REALTIME_TIMESTAMP");
  FUZZ_CHECK(when && *when == std::to_string(usec), "timestamp");
  FUZZ_CHECK(*suite::field_of(got, "_UID") == "4242", "owner");
  FUZZ_CHECK(*suite::field_of(got, "MESSAGE") ==
                 std::string(text + head.body_offset, size - head.body_offset),
             "body");

  n = vexa::put_json_entry(entry, out.data());
  FUZZ_CHECK(n <= out.size(), "JSON form overran its capacity: %zu", n);
  FUZZ_CHECK(n >= 3 && out[0] == '{' && out[n - 2] == '}' && out[n - 1] == '\n', "JSON framing");
  for (size_t i = 0; i + 1 < n; ++i)
    FUZZ_CHECK(static_cast<unsigned char>(out[i]) >= 0x20, "raw control byte at %zu", i);
  return 0;
}
