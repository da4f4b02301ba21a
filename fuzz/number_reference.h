// A second, independent reading of the strict number rules, digit by digit,
// without the C library's conversion functions: where a conversion of a
// text stops, whether its value is out of range, and what the parser must
// answer and store for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct NumberScan {
  size_t stop;        // where a base-10 conversion stops (0 when nothing converts)
  bool out_of_range;  // the value lies outside -2147483648 to 4294967295
  uint32_t target;    // the value the parser stores
};

struct NumberVerdict {
  int result;       // 0, -EINVAL or -ERANGE
  uint32_t target;  // the value the parser stores
};

NumberScan reference_scan(const char* text);
NumberVerdict reference_parse_uint(const char* text);
