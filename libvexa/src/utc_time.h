// The current time in UTC, the one clock of records and their names.
#pragma once

#include <stddef.h>

namespace vexa {

// Formats the current UTC time with strftime's format into out; the
// nanoseconds of the second go to *nanoseconds when it is not null.
// 0, or a negated errno value.
int utc_now(const char* format, char* out, size_t size, long* nanoseconds);

}  // namespace vexa
