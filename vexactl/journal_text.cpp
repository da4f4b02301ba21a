// The two ways of writing a journal entry, and the one rule both follow for
// what counts as text.
#include <string.h>

#include "journal_entry.h"
#include "put_text.h"

namespace vexa {
namespace {

// The length of the UTF-8 sequence at p (at most n bytes left) and its code
// point; 0 when it is not a valid, shortest-form sequence of a scalar value.
size_t utf8_sequence(const unsigned char* p, size_t n, unsigned* code) {
  unsigned c = p[0];
  size_t len;
  unsigned min;
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if (c >= 0xc2 && c <= 0xdf) {
    // 0xc0 and 0xc1 are excluded as lead bytes, since any two-byte sequence they start would be
    // overlong.
    len = 2, min = 0x80, c &= 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3, min = 0x800, c &= 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    // 0xf4 is the highest lead byte whose sequences can stay within U+10FFFF. The check below
    // still rejects 0xf4 sequences above it.
    len = 4, min = 0x10000, c &= 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the value is invalid, not read past the end.
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3fu);
  }
  // Rejects overlong forms (below min), code points past U+10FFFF, and UTF-16 surrogates. For
  // example, E0 80 80 decodes to 0, which is below 0x800.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  *code = c;
  return len;
}

// C0 controls, DEL and the C1 range U+0080 to U+009F.
bool is_control(unsigned code) {
  return code < 0x20 || (code >= 0x7f && code < 0xa0);
}

void put_le64(char* out, unsigned long long v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Escapes only quote, backslash, line feed and tab. Values come here only when journal_printable
// accepted them with newline_ok, so no other control character reaches it.
char* put_json_string(char* p, const char* s, size_t n) {
  p = put_char(p, '"');
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '"' || c == '\\') {
      p = put_char(put_char(p, '\\'), c);
    } else if (c == '\n') {
      p = put_bytes(p, "\\n", 2);
    } else if (c == '\t') {
      p = put_bytes(p, "\\t", 2);
    } else {
      p = put_char(p, c);
    }
  }
  return put_char(p, '"');
}

}  // namespace

bool journal_printable(const char* value, size_t length, bool newline_ok) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
  for (size_t i = 0; i < length;) {
    unsigned code;
    size_t n = utf8_sequence(p + i, length - i, &code);
    if (n == 0) return false;
    if (is_control(code) && code != '\t' && !(newline_ok && code == '\n')) return false;
    i += n;
  }
  return true;
}

size_t put_export_entry(const JournalEntry& entry, char* out) {
  char* p = out;
  for (int i = 0; i < entry.count; ++i) {
    const JournalField& f = entry.fields[i];
    p = put_bytes(p, f.name, strlen(f.name));
    // An empty value always takes the text form "NAME=", even though it passes the printable test
    // trivially. A value with a line feed fails here, because newline_ok is false, and goes
    // length-prefixed.
    if (f.length == 0 || journal_printable(f.value, f.length, false)) {
      p = put_char(p, '=');
    } else {
      p = put_char(p, '\n');
      // The length is written as 8 bytes, least significant first, between the '\n' after the name
      // and the value.
      put_le64(p, f.length);
      p += 8;
    }
    p = put_char(put_bytes(p, f.value, f.length), '\n');
  }
  // The extra '\n' after the last field's own line is the blank line that ends an entry.
  return static_cast<size_t>(put_char(p, '\n') - out);
}

size_t put_json_entry(const JournalEntry& entry, char* out) {
  char* p = put_char(out, '{');
  for (int i = 0; i < entry.count; ++i) {
    const JournalField& f = entry.fields[i];
    if (i > 0) p = put_char(p, ',');
    p = put_char(put_json_string(p, f.name, strlen(f.name)), ':');
    // Unlike the export form, a line feed is allowed here, because put_json_string escapes it.
    if (journal_printable(f.value, f.length, true)) {
      p = put_json_string(p, f.value, f.length);
      continue;
    }
    p = put_char(p, '[');
    for (size_t j = 0; j < f.length; ++j) {
      if (j > 0) p = put_char(p, ',');
      // Each byte is written as its unsigned decimal value 0 to 255, so a byte 0xff becomes 255.
      p = put_unsigned(p, static_cast<unsigned char>(f.value[j]), 0);
    }
    p = put_char(p, ']');
  }
  return static_cast<size_t>(put_bytes(p, "}\n", 2) - out);
}

}  // namespace vexa
