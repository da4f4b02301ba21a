// A record as a journal entry: the fields that `vexactl upload` sends to a
// systemd-journal-remote collector and `vexactl export` prints, and the two
// ways of writing them (the Journal Export Format and JSON Lines).
//
// The mapping, one field per row, in the order written:
//   __REALTIME_TIMESTAMP   creation_time, in microseconds since 1970 (UTC)
//   _MACHINE_ID            the record's machine_id
//   _HOSTNAME              the record's host_name
//   _UID                   the owner of the record file (fstat), never the file's text
//   SYSLOG_IDENTIFIER      "vexa"
//   PRIORITY               from severity: 1 -> 6, 2 -> 5, 3 -> 4, 4 -> 3
//                          (left out for any other severity)
//   VEXA_RECORD_NAME       the record's name in the spool
//   VEXA_<KEY>             each of the 15 header lines, KEY in upper case
//   MESSAGE                the body
//
// Every entry is valid by construction, since the collector drops what is
// not and still answers 202: it always has a timestamp, every name is upper
// case, and a value that is empty is written in the text form ("NAME="),
// never as an empty length-prefixed value.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "vexa.h"

namespace vexa {

struct JournalField {
  const char* name;
  const char* value;
  size_t length;
};

constexpr int journal_fixed_fields = 7;  // before the header fields
constexpr int journal_field_capacity = journal_fixed_fields + VX_HEADER_COUNT + 1;

// Room for the numbers that the entry's values point into.
struct JournalNumbers {
  char timestamp[24];
  char uid[24];
  char priority[2];
};

struct JournalEntry {
  JournalField fields[journal_field_capacity];
  int count;
  JournalNumbers numbers;
};

// Reads a record file's text (any bytes; values point into text) into an
// entry. 0, or -EINVAL when the text is not a record: a header line is
// missing or out of order, or creation_time is not a UTC time
// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" between 1970 and 9999.
int journal_entry_of(const char* text, size_t length, const char* name, uid_t owner,
                     JournalEntry* out);

// Parses a creation time as above into microseconds since 1970; false
// when it is not one.
bool parse_creation_time(const char* text, size_t length, unsigned long long* usec);

// Whether a value is printable UTF-8 as journalctl judges it: valid UTF-8
// without control characters (C0, DEL, C1) other than tab and, when
// newline_ok, line feed.
bool journal_printable(const char* value, size_t length, bool newline_ok);

// The most bytes that either writer makes of an entry read from a record
// of record_length bytes.
constexpr size_t journal_entry_capacity(size_t record_length) {
  // JSON writes a byte that is not text as at most "255,"; each field adds
  // its name, quotes, brackets and separators, or in the export format its
  // name, '\n', the 8-byte length and '\n'.
  return 4 * record_length + journal_field_capacity * 96 + 64;
}

// Writes the entry in the Journal Export Format, ending with the blank line
// that ends an entry; a value that holds a line feed or is not printable
// goes in the length-prefixed form. The number of bytes written.
size_t put_export_entry(const JournalEntry& entry, char* out);

// Writes the entry as one JSON object and a line feed, as `journalctl -o
// json` writes fields: a printable value as a string, any other as an
// array of its byte values. The number of bytes written.
size_t put_json_entry(const JournalEntry& entry, char* out);

}  // namespace vexa
