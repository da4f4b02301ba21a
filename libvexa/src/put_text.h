// Building short texts (record header lines, dates, file names) by appending
// to a buffer the caller has sized. A sender posts one record and exits, and
// the C library's printf machinery costs it more, in code pages touched for
// the first time, than these few loops.
#pragma once

#include <stddef.h>

namespace vexa {

// Each writes at out, adds no NUL, and returns the end of what it wrote.

char* put_bytes(char* out, const char* s, size_t n);
char* put_char(char* out, char c);

// Decimal, with leading zeros up to width digits (as printf's "%0*llu").
char* put_unsigned(char* out, unsigned long long value, int width);

// Decimal with a '-' when negative; width counts the sign, as printf's
// "%0*lld" does.
char* put_signed(char* out, long long value, int width);

// The most that put_signed or put_unsigned writes for a width of at most 20.
constexpr size_t decimal_capacity = 21;

}  // namespace vexa
