/*
 * Turns a record's text into a journal entry and parses its creation time. journal_entry_of splits
 * the head with parse_record_head, checks the header count and the creation time, and writes the
 * timestamp, uid and priority as text into the entry's own numbers. It then fills the field array
 * in a fixed order with pointers into those numbers, into the caller's text and name, and into a
 * table of VEXA_ field names built at compile time. No value is copied, so the entry is good only
 * while text, name and the entry itself stay where they are.
 */
#include "journal_entry.h"

#include <errno.h>
#include <string.h>

#include "header_keys.h"
#include "put_text.h"
#include "record_text.h"

namespace vexa {
namespace {

// The journal's name of each header: "VEXA_" and the key in upper case.
struct HeaderFieldNames {
  static constexpr size_t capacity = 64;  // the journal's longest field name, with room for NUL
  char name[VX_HEADER_COUNT][capacity];
};

// Built at compile time, so a key too long for capacity cannot overrun a name: the out-of-bounds
// write would not be a constant expression, and the build would fail.
constexpr HeaderFieldNames make_header_field_names() {
  HeaderFieldNames n = {};
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    size_t j = 0;
    for (const char* p = "VEXA_"; *p; ++p) n.name[i][j++] = *p;
    // Only ASCII a to z is raised. Any other byte of the key is copied as it is.
    for (const char* k = header_keys[i]; *k; ++k)
      n.name[i][j++] = *k >= 'a' && *k <= 'z' ? static_cast<char>(*k - 'a' + 'A') : *k;
  }
  return n;
}
constexpr HeaderFieldNames header_field_names = make_header_field_names();

// Journal priorities (syslog levels) by severity 1 to 4.
constexpr char priority_of_severity[] = {'6', '5', '4', '3'};

// Reads exactly n digits at *p; false when they are not there.
bool digits(const char*& p, const char* end, int n, int* value) {
  *value = 0;
  // On failure p is left past the digits already read. Callers then give up on the whole text, so
  // the position no longer matters.
  for (int i = 0; i < n; ++i, ++p) {
    if (p == end || *p < '0' || *p > '9') return false;
    *value = *value * 10 + (*p - '0');
  }
  return true;
}

bool expect(const char*& p, const char* end, char c) {
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long days_from_civil(int year, int month, int day) {
  // January and February count as months 10 and 11 of the year before, so the leap day falls at
  // the end of the shifted year. For 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468 gives 0.
  int y = month <= 2 ? year - 1 : year;
  int era = y / 400;
  int yoe = y - era * 400;
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

// month must be 1 to 12, or days is indexed out of range.
int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool parse_creation_time(const char* text, size_t length, unsigned long long* usec) {
  const char* p = text;
  const char* end = text + length;
  int year, month, day, hour, minute, second;
  if (!digits(p, end, 4, &year) || !expect(p, end, '-') || !digits(p, end, 2, &month) ||
      !expect(p, end, '-') || !digits(p, end, 2, &day) || !expect(p, end, 'T') ||
      !digits(p, end, 2, &hour) || !expect(p, end, ':') || !digits(p, end, 2, &minute) ||
      !expect(p, end, ':') || !digits(p, end, 2, &second))
    return false;
  // The || chain tests the month range before days_in_month runs, so that call only ever sees a
  // valid month. Four digits already bound the year at 9999.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  unsigned long long micro = 0;
  if (p != end && *p == '.') {
    ++p;
    int places = 0;
    // Only the first six fraction digits count, so a seventh to ninth digit is truncated, not
    // rounded. A tenth digit, or a '.' with no digits, rejects the text.
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++places)
      if (places < 6) micro = micro * 10 + static_cast<unsigned>(*p - '0');
    if (places == 0 || places > 9) return false;
    // Scales a short fraction to microseconds: ".5" becomes 500000.
    for (; places < 6; ++places) micro *= 10;
  }
  if (!expect(p, end, 'Z') || p != end) return false;
  // year is at least 1970, so days_from_civil is never negative here and the cast to unsigned
  // keeps its value.
  unsigned long long seconds =
      static_cast<unsigned long long>(days_from_civil(year, month, day)) * 86400ull +
      static_cast<unsigned long long>(hour * 3600 + minute * 60 + second);
  *usec = seconds * 1000000ull + micro;
  // The epoch itself is what a zero timestamp would mean: no time at all.
  return *usec != 0;
}

int journal_entry_of(const char* text, size_t length, const char* name, uid_t owner,
                     JournalEntry* out) {
  RecordHead head;
  parse_record_head(text, length, &head);
  // Rejects any head that did not yield exactly VX_HEADER_COUNT lines. The loop below reads
  // head.value[i] for every header index.
  if (head.lines != VX_HEADER_COUNT) return -EINVAL;
  unsigned long long usec;
  if (!parse_creation_time(head.value[field_creation_time], head.value_length[field_creation_time],
                           &usec))
    return -EINVAL;

  // The timestamp, uid and priority fields point into out->numbers. A copy of the JournalEntry
  // would still point into the original.
  JournalNumbers& n = out->numbers;
  *put_unsigned(n.timestamp, usec, 0) = '\0';
  *put_unsigned(n.uid, owner, 0) = '\0';
  const char* severity = head.value[field_severity];
  bool has_priority =
      head.value_length[field_severity] == 1 && *severity >= '1' && *severity <= '4';
  // When severity is not a single digit 1 to 4, priority is never written, and the PRIORITY field
  // is left out below.
  if (has_priority) {
    n.priority[0] = priority_of_severity[*severity - '1'];
    n.priority[1] = '\0';
  }

  // The order here is the order both writers emit. Seven fixed fields, the headers and MESSAGE
  // fill journal_field_capacity exactly; without PRIORITY there is one fewer.
  JournalField* f = out->fields;
  *f++ = {"__REALTIME_TIMESTAMP", n.timestamp, strlen(n.timestamp)};
  *f++ = {"_MACHINE_ID", head.value[field_machine_id], head.value_length[field_machine_id]};
  *f++ = {"_HOSTNAME", head.value[field_host_name], head.value_length[field_host_name]};
  *f++ = {"_UID", n.uid, strlen(n.uid)};
  *f++ = {"SYSLOG_IDENTIFIER", "vexa", 4};
  if (has_priority) *f++ = {"PRIORITY", n.priority, 1};
  *f++ = {"VEXA_RECORD_NAME", name, strlen(name)};
  for (int i = 0; i < VX_HEADER_COUNT; ++i)
    *f++ = {header_field_names.name[i], head.value[i], head.value_length[i]};
  *f++ = {"MESSAGE", text + head.body_offset, length - head.body_offset};
  // count is the number of slots actually filled: journal_field_capacity, or one less when
  // PRIORITY was skipped.
  out->count = static_cast<int>(f - out->fields);
  return 0;
}

}  // namespace vexa
