// Reading records back: what vexactl takes from a record file, which any
// local user may have written, and how it reaches a terminal.
#pragma once

#include <stddef.h>

#include "vexa.h"

namespace vexa {

// The header of a record file, as pointers into its text. A header line is
// "KEY: VALUE\n" with the keys in their fixed order; reading stops at the
// first line that is not the expected one.
struct RecordHead {
  const char* value[VX_HEADER_COUNT];  // null where the line was not found
  size_t value_length[VX_HEADER_COUNT];
  int lines;           // header lines read in order, VX_HEADER_COUNT when all
  size_t body_offset;  // where the body starts, when lines == VX_HEADER_COUNT
};

void parse_record_head(const char* text, size_t length, RecordHead* head);

// How escape_bytes treats line ends and tabs: as text (show) or as bytes to
// escape like any other control byte (one-line fields such as list's).
enum class escape_mode { keep_lines, one_line };

// The most output escape_bytes can make of length bytes.
constexpr size_t escaped_capacity(size_t length) {
  return 4 * length;
}

// Copies length bytes into out (room for escaped_capacity(length)),
// printable ASCII as it is, '\' as "\\", every other byte as "\xHH" (line
// feeds and tabs kept in keep_lines mode). The number of bytes written.
size_t escape_bytes(const char* in, size_t length, escape_mode mode, char* out);

}  // namespace vexa
