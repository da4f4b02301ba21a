#include "number_reference.h"

#include <errno.h>

namespace {

// The C locale's white space: blank, and \t \n \v \f \r.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

NumberScan reference_scan(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!is_digit(*p)) return {0, false, 0};  // nothing converted

  // The magnitude, saturating once it passes 2^64 - 1.
  bool too_big = false;
  uint64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) too_big = true;
    if (!too_big) magnitude = magnitude * 10 + digit;
  }
  const size_t stop = static_cast<size_t>(p - text);

  bool out_of_range = too_big;
  uint32_t target = UINT32_MAX;
  if (!too_big) {
    // The 64-bit value, negated modulo 2^64 for a minus sign, read as signed.
    const uint64_t value = negative ? (~magnitude + 1) : magnitude;
    const int64_t as_signed = static_cast<int64_t>(value);
    if (as_signed > INT64_C(4294967295) || as_signed < INT64_C(-2147483648))
      out_of_range = true;
    else
      target = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  }
  return {stop, out_of_range, target};
}

NumberVerdict reference_parse_uint(const char* text) {
  const NumberScan scan = reference_scan(text);
  if (scan.stop == 0) return {-EINVAL, 0};                     // nothing converted
  if (text[scan.stop] != '\0') return {-EINVAL, scan.target};  // text after the number
  return {scan.out_of_range ? -ERANGE : 0, scan.target};
}
