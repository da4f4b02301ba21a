#include "utc_time.h"

#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "put_text.h"

namespace vexa {
namespace {

constexpr long long seconds_per_day = 86400;

// The proleptic Gregorian date of a day counted from 1970-01-01, in eras of
// 400 years (146097 days) that start on a March 1st.
void civil_from_days(long long days, UtcTime* out) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  out->day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out->month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  out->year = year_of_era + era * 400 + (out->month <= 2 ? 1 : 0);
}

}  // namespace

int utc_now(UtcTime* out) {
  // The system call, not the vDSO: a sender reads the clock twice in its
  // short life, and mapping the vDSO's code and data pages in costs it more
  // than two system calls.
  struct timespec now;
  if (syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0) return -errno;
  utc_from_seconds(now.tv_sec, now.tv_nsec, out);
  return 0;
}

void utc_from_seconds(long long seconds, long nanoseconds, UtcTime* out) {
  long long days = seconds / seconds_per_day;
  long long rest = seconds % seconds_per_day;
  if (rest < 0) {
    rest += seconds_per_day;
    --days;
  }
  civil_from_days(days, out);
  out->hour = static_cast<int>(rest / 3600);
  out->minute = static_cast<int>(rest / 60 % 60);
  out->second = static_cast<int>(rest % 60);
  out->nanoseconds = nanoseconds;
}

char* put_utc(char* out, const UtcTime& t, bool extended) {
  char* p = put_signed(out, t.year, 4);
  if (extended) p = put_char(p, '-');
  p = put_unsigned(p, static_cast<unsigned>(t.month), 2);
  if (extended) p = put_char(p, '-');
  p = put_unsigned(p, static_cast<unsigned>(t.day), 2);
  p = put_char(p, 'T');
  p = put_unsigned(p, static_cast<unsigned>(t.hour), 2);
  if (extended) p = put_char(p, ':');
  p = put_unsigned(p, static_cast<unsigned>(t.minute), 2);
  if (extended) p = put_char(p, ':');
  return put_unsigned(p, static_cast<unsigned>(t.second), 2);
}

}  // namespace vexa
