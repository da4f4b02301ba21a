#include "utc_time.h"

#include <errno.h>
#include <time.h>

namespace vexa {

int utc_now(const char* format, char* out, size_t size, long* nanoseconds) {
  struct timespec now;
  struct tm tm;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -errno;
  if (!gmtime_r(&now.tv_sec, &tm)) return -EOVERFLOW;
  if (strftime(out, size, format, &tm) == 0) return -EOVERFLOW;
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return 0;
}

}  // namespace vexa
