#include "cutils.h"

// The one assertion below guards the conversion's contract and stays live in
// release builds too: a stop before the start means a broken caller, and
// going on would read before the text.
#undef NDEBUG
#include <assert.h>
#include <errno.h>
#include <stdlib.h>

int parse_uint_strict(const char* nptr, uint32_t* target) {
  if (nptr == nullptr) return -EINVAL;

  char* ep = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(nptr, &ep, 10);
  int error = errno;

  // strtoull accepts a minus sign and wraps the magnitude modulo 2^64, so
  // read the result as signed to allow -2147483648..-1 and nothing lower.
  const long long as_signed = static_cast<long long>(value);
  if (error == ERANGE) {
    *target = UINT32_MAX;
  } else if (as_signed > 4294967295LL || as_signed < -2147483648LL) {
    *target = UINT32_MAX;
    error = ERANGE;
  } else {
    *target = static_cast<uint32_t>(value);
  }
  return check_strtox_error(nptr, ep, error);
}

int check_strtox_error(const char* nptr, const char* ep, int error) {
  assert(ep >= nptr);
  if (error == 0 && ep == nptr) return -EINVAL;
  if (*ep != '\0') return -EINVAL;
  return -error;
}
