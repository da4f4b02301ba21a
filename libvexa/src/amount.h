// Settings that are amounts: a size or a duration, written as a decimal
// number with an optional unit suffix ("512M", "30d").
#pragma once

#include <stddef.h>

namespace vexa {

// Each reads [value, value + length): one or more decimal digits, then at
// most one suffix; nothing else, not even a blank or a sign. 0 with the
// amount in *out; -EINVAL for another form; -ERANGE when the amount does
// not fit in 64 bits.

// Bytes; K, M, G and T are powers of 1024, as du -h and journald read them.
int parse_size(const char* value, size_t length, unsigned long long* out);

// Seconds; s, m, h and d are seconds, minutes, hours and days.
int parse_duration(const char* value, size_t length, unsigned long long* out);

}  // namespace vexa
