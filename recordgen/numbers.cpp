/*
 * Turns option text into an unsigned number, writing the caller's messages on failure.
 */
#include "numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int convert_number(const char* text, const NumberMessages& msgs, unsigned long* value) {
  char* end = nullptr;
  // Cleared first, since strtoul sets errno only on failure, such as ERANGE past ULONG_MAX.
  errno = 0;
  unsigned long converted = strtoul(text, &end, 10);
  int err = errno;
  if (err != 0) {
    fprintf(stderr, msgs.conversion_failed, strerror(err));
    return -err;
  }
  if (*end != '\0') {
    fputs(msgs.not_an_integer, stderr);
    return -EINVAL;
  }
  *value = converted;
  return 0;
}
