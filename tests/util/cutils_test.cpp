// The strict number parser behind every numeric option of orva-edid.
#include <errno.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "cutils.h"

namespace {

constexpr uint32_t untouched = 0xDEADBEEF;

struct ParseCase {
  const char* text;
  int result;
  uint32_t target;
};

// One row per accepted form, per rejection and per range boundary.
const ParseCase parse_cases[] = {
    // accepted
    {"96", 0, 96},
    {"  96", 0, 96},
    {"\t\n\v\f\r 96", 0, 96},
    {"+96", 0, 96},
    {"0", 0, 0},
    {"-0", 0, 0},
    {"007", 0, 7},  // decimal, not octal
    {"2147483648", 0, 2147483648u},
    {"4294967295", 0, 4294967295u},
    {"-1", 0, 4294967295u},
    {"-2", 0, 4294967294u},
    {"-2147483648", 0, 2147483648u},
    {"18446744073709551615", 0, 4294967295u},  // same 64-bit value as -1
    {"-18446744073709551615", 0, 1},           // negation wraps modulo 2^64
    {"18446744073709551614", 0, 4294967294u},  // 2^64 - 2 reads as -2
    {"18446744071562067968", 0, 2147483648u},  // 2^64 - 2^31 reads as -2147483648
    // nothing converted: target 0
    {"", -EINVAL, 0},
    {"   ", -EINVAL, 0},
    {"+", -EINVAL, 0},
    {"-", -EINVAL, 0},
    {"--1", -EINVAL, 0},
    {"- 1", -EINVAL, 0},
    {"abc", -EINVAL, 0},
    {"x96", -EINVAL, 0},
    // in range, text after it: the number is kept
    {"96 ", -EINVAL, 96},
    {"96a", -EINVAL, 96},
    {"96\n", -EINVAL, 96},
    {"1.5", -EINVAL, 1},
    {"0x60", -EINVAL, 0},
    {"-1x", -EINVAL, 4294967295u},
    // out of range, nothing after it
    {"4294967296", -ERANGE, 4294967295u},
    {"-2147483649", -ERANGE, 4294967295u},
    {"18446744071562067967", -ERANGE, 4294967295u},  // reads as -2147483649
    {"9223372036854775807", -ERANGE, 4294967295u},
    {"9223372036854775808", -ERANGE, 4294967295u},
    {"18446744073709551616", -ERANGE, 4294967295u},
    {"99999999999999999999999", -ERANGE, 4294967295u},
    {"-18446744073709551616", -ERANGE, 4294967295u},
    // out of range, text after it
    {"4294967296x", -EINVAL, 4294967295u},
    {"18446744073709551616 ", -EINVAL, 4294967295u},
    {"-2147483649z", -EINVAL, 4294967295u},
};

TEST(CutilsParseUintStrict, OutcomeTable) {
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    uint32_t target = untouched;
    EXPECT_EQ(parse_uint_strict(c.text, &target), c.result);
    EXPECT_EQ(target, c.target);
  }
}

TEST(CutilsParseUintStrict, NullIsInvalidAndLeavesTargetAlone) {
  uint32_t target = untouched;
  EXPECT_EQ(parse_uint_strict(nullptr, &target), -EINVAL);
  EXPECT_EQ(target, untouched);
}

TEST(CutilsParseUintStrict, LeavesNoErrnoBehindForTheNextCall) {
  // A range error from one call must not leak into the verdict of the next.
  uint32_t target = 0;
  ASSERT_EQ(parse_uint_strict("18446744073709551616", &target), -ERANGE);
  EXPECT_EQ(parse_uint_strict("5", &target), 0);
  EXPECT_EQ(target, 5u);
}

struct CheckCase {
  const char* text;
  size_t stop;  // where the conversion stopped, as an index into text
  int error;
  int result;
};

const CheckCase check_cases[] = {
    {"12", 2, 0, 0},              // whole text converted
    {"12", 2, ERANGE, -ERANGE},   // whole text, out of range
    {"12", 0, 0, -EINVAL},        // nothing converted
    {"", 0, 0, -EINVAL},          // nothing converted from the empty text
    {"", 0, ERANGE, -ERANGE},     // range error wins when nothing follows
    {"12x", 2, 0, -EINVAL},       // text after the number
    {"12x", 2, ERANGE, -EINVAL},  // text after an out-of-range number
    {"x", 0, ERANGE, -EINVAL},
};

TEST(CutilsCheckStrtoxError, VerdictTable) {
  for (const CheckCase& c : check_cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" stop " + std::to_string(c.stop) + " error " +
                 std::to_string(c.error));
    EXPECT_EQ(check_strtox_error(c.text, c.text + c.stop, c.error), c.result);
  }
}

TEST(CutilsCheckStrtoxErrorDeathTest, EndBeforeStartTripsTheAssertion) {
  static const char text[] = "12";
  EXPECT_DEATH(check_strtox_error(text + 1, text, 0), "ep >= nptr");
}

}  // namespace
