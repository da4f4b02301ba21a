// The current time in UTC, the one clock of records and their names.
#pragma once

#include <stddef.h>

namespace vexa {

struct UtcTime {
  long long year;
  int month, day, hour, minute, second;  // month and day from 1
  long nanoseconds;
};

// 0, or a negated errno value. Computed here rather than by gmtime_r, which
// reads the time zone file first in every process although UTC needs none.
int utc_now(UtcTime* out);

// Writes the date and time of t as ISO 8601 without a zone: extended
// ("2026-12-17T03:20:25", for reading) or basic ("20261217T032025", for file
// names). Returns the end of what it wrote; adds no NUL. At most
// utc_text_capacity bytes.
char* put_utc(char* out, const UtcTime& t, bool extended);
constexpr size_t utc_text_capacity = 40;

// The UTC calendar time of a moment in seconds since 1970-01-01T00:00:00Z.
void utc_from_seconds(long long seconds, long nanoseconds, UtcTime* out);

}  // namespace vexa
