/*
 * Appends decimal numbers and raw bytes at a caller-supplied pointer and returns the new end, so
 * calls can be chained.
 */
#include "put_text.h"

#include <string.h>

namespace vexa {

char* put_bytes(char* out, const char* s, size_t n) {
  memcpy(out, s, n);
  return out + n;
}

char* put_char(char* out, char c) {
  *out = c;
  return out + 1;
}

// Digits are collected least significant first and then reversed. For example, 42 with width 5
// collects "24000" and writes "00042". Padding stops at the digits buffer's capacity.
char* put_unsigned(char* out, unsigned long long value, int width) {
  char digits[decimal_capacity];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width && n < static_cast<int>(sizeof digits)) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* put_signed(char* out, long long value, int width) {
  // A negative value gives one place of width to the sign, so -7 with width 3 becomes "-07".
  if (value >= 0) return put_unsigned(out, static_cast<unsigned long long>(value), width);
  *out++ = '-';
  // Negated as unsigned: -LLONG_MIN does not fit a long long.
  return put_unsigned(out, 0ull - static_cast<unsigned long long>(value), width - 1);
}

}  // namespace vexa
