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

  // The final check on its own, given the stop and the error number of the
  // conversion as the reference scans them: it must reach the same verdict.
  const NumberScan scan = reference_scan(text.c_str());
  const int error = scan.out_of_range ? ERANGE : 0;
  const int checked = check_strtox_error(text.c_str(), text.c_str() + scan.stop, error);
  FUZZ_CHECK(checked == expected.result, "check_strtox_error(\"%s\", +%zu, %d) = %d, expected %d",
             text.c_str(), scan.stop, error, checked, expected.result);
  return 0;
}
