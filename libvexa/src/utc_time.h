// The current time in UTC, the one clock of records and their names.
#pragma once

namespace vexa {

struct UtcTime {
  long long year;
  int month, day, hour, minute, second;  // month and day from 1
  long nanoseconds;
};

// 0, or a negated errno value. Computed here rather than by gmtime_r, which
// reads the time zone file first in every process although UTC needs none.
int utc_now(UtcTime* out);

// The UTC calendar time of a moment in seconds since 1970-01-01T00:00:00Z.
void utc_from_seconds(long long seconds, long nanoseconds, UtcTime* out);

}  // namespace vexa
