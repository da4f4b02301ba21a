/*
 * Checks that a built record has the expected header shape. Each of the VX_HEADER_COUNT fields
 * must start with its key from header_keys followed by ": ", and must end in its only line feed. A
 * body field must follow the header fields.
 */
#include "record_lines.h"

#include <string.h>

#include "fuzz_check.h"

void check_record_lines(const vx_record* record) {
  FUZZ_CHECK(record && record->fields, "no record");
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    const char* line = record->fields[i];
    FUZZ_CHECK(line != nullptr, "header %d missing", i);
    const size_t key_len = strlen(header_keys[i]);
    FUZZ_CHECK(strncmp(line, header_keys[i], key_len) == 0 && line[key_len] == ':' &&
                   line[key_len + 1] == ' ',
               "header %d does not start with \"%s: \": %s", i, header_keys[i], line);
    const char* newline = strchr(line, '\n');
    // strchr finds the first line feed, so requiring the byte after it to be the terminator
    // rejects both a missing line feed and a second, forged line.
    FUZZ_CHECK(newline != nullptr && newline[1] == '\0',
               "header %d must hold exactly one line feed, at its end: \"%s\"", i, line);
  }
  FUZZ_CHECK(record->fields[VX_HEADER_COUNT] != nullptr, "body missing");
}
