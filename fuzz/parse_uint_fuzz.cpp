// parse_uint_strict against the independent reference: the same result and
// the same stored value for every text. The input, cut at its first NUL
// byte, is the text.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "cutils.h"
#include "fuzz_check.h"
#include "number_reference.h"

namespace {

// check_strtox_error as documented: nothing converted without an error is
// -EINVAL, so is any text after the stop, otherwise minus the error number.
int reference_check(const char* nptr, const char* ep, int error) {
  if (error == 0 && ep == nptr) return -EINVAL;
  if (*ep != '\0') return -EINVAL;
  return -error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));

  uint32_t target = 0xA5A5A5A5u;
  const int result = parse_uint_strict(text.c_str(), &target);
  const NumberVerdict expected = reference_parse_uint(text.c_str());
  FUZZ_CHECK(result == expected.result, "text \"%s\": result %d, expected %d", text.c_str(), result,
             expected.result);
  FUZZ_CHECK(target == expected.target, "text \"%s\": target %u, expected %u", text.c_str(), target,
             expected.target);

  uint32_t untouched = 0x5A5A5A5Au;
  FUZZ_CHECK(parse_uint_strict(nullptr, &untouched) == -EINVAL && untouched == 0x5A5A5A5Au,
             "null text must give -EINVAL and leave the target alone");

  // The final check on its own, with every stop position inside the text
  // that this input can name and both error numbers.
  const char* nptr = text.c_str();
  const size_t stop = size % (text.size() + 1);
  for (int error : {0, ERANGE}) {
    const int got = check_strtox_error(nptr, nptr + stop, error);
    const int want = reference_check(nptr, nptr + stop, error);
    FUZZ_CHECK(got == want, "check_strtox_error(\"%s\", +%zu, %d) = %d, expected %d", nptr, stop,
               error, got, want);
  }
  return 0;
}
