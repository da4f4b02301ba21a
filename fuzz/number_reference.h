// A second, independent reading of the strict number rules, digit by digit,
// without the C library's conversion functions: what the parser must answer
// and what it must store for any text.
#pragma once

#include <stdint.h>

struct NumberVerdict {
  int result;       // 0, -EINVAL or -ERANGE
  uint32_t target;  // the value the parser stores
};

NumberVerdict reference_parse_uint(const char* text);
