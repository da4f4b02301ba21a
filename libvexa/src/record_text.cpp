/*
 * Splits a record file's text into its fixed-order header values and body offset, and escapes
 * bytes for display. parse_record_head stores pointers into the caller's text rather than copies,
 * so the text must outlive the RecordHead; escape_bytes writes into a buffer the caller sizes.
 */
#include "record_text.h"

#include <string.h>

#include "header_keys.h"

namespace vexa {

void parse_record_head(const char* text, size_t length, RecordHead* head) {
  // Zeroing leaves every value pointer null and lines at 0 for headers never reached, and
  // body_offset stays 0 unless the loop finishes.
  memset(head, 0, sizeof *head);
  size_t pos = 0;
  for (int i = 0; i < VX_HEADER_COUNT; ++i) {
    const char* line = text + pos;
    size_t left = length - pos;
    const char* nl = static_cast<const char*>(memchr(line, '\n', left));
    size_t key_length = strlen(header_keys[i]);
    if (!nl || left < key_length + 2 || memcmp(line, header_keys[i], key_length) != 0 ||
        line[key_length] != ':' || line[key_length + 1] != ' ')
      return;
    head->value[i] = line + key_length + 2;
    // For the line "KEY: abc\n" the value starts after ": " and its length is 3, excluding the
    // newline.
    head->value_length[i] = static_cast<size_t>(nl - head->value[i]);
    head->lines = i + 1;
    pos = static_cast<size_t>(nl - text) + 1;
  }
  head->body_offset = pos;
}

size_t escape_bytes(const char* in, size_t length, escape_mode mode, char* out) {
  static constexpr char hex[] = "0123456789abcdef";
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    bool kept = (c >= 0x20 && c < 0x7f && c != '\\') ||
                (mode == escape_mode::keep_lines && (c == '\n' || c == '\t'));
    if (kept) {
      out[n++] = static_cast<char>(c);
    } else if (c == '\\') {
      out[n++] = '\\';
      out[n++] = '\\';
    } else {
      out[n++] = '\\';
      out[n++] = 'x';
      // A byte such as 0x1b becomes "\x1b": four output bytes, the most any input byte takes,
      // which is why escaped_capacity is 4 * length.
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 0x0f];
    }
  }
  return n;
}

}  // namespace vexa
