/*
 * Parses a decimal count with an optional one-character unit suffix into 64 bits, through one
 * routine driven by a suffix table; parse_size and parse_duration differ only in the table they
 * pass. Overflow during digit accumulation is only remembered, so a malformed string still yields
 * -EINVAL before -ERANGE.
 */
#include "amount.h"

#include <errno.h>

namespace vexa {
namespace {

struct Unit {
  char suffix;
  unsigned long long factor;
};

constexpr Unit size_units[] = {
    {'K', 1ULL << 10}, {'M', 1ULL << 20}, {'G', 1ULL << 30}, {'T', 1ULL << 40}};
constexpr Unit duration_units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};

int parse_amount(const char* value, size_t length, const Unit* units, size_t unit_count,
                 unsigned long long* out) {
  size_t digits = 0;
  unsigned long long number = 0;
  bool overflow = false;
  for (; digits < length && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const unsigned digit = static_cast<unsigned>(value[digits] - '0');
    overflow = overflow || __builtin_mul_overflow(number, 10ULL, &number) ||
               __builtin_add_overflow(number, digit, &number);
  }
  // No digits, or more than one byte after them, is refused: "512MB" leaves two bytes and fails,
  // while "512M" leaves one, the suffix.
  if (digits == 0 || length - digits > 1) return -EINVAL;
  unsigned long long factor = 1;
  if (digits < length) {
    const Unit* unit = nullptr;
    // Suffix matching is case-sensitive: 'm' means minutes in duration_units but is unknown to
    // size_units.
    for (size_t u = 0; u < unit_count; ++u)
      if (units[u].suffix == value[digits]) unit = &units[u];
    if (!unit) return -EINVAL;
    factor = unit->factor;
  }
  // Example: "3h" gives 3 × 3600 = 10800; "20000000T" overflows in the multiplication and returns
  // -ERANGE.
  if (overflow || __builtin_mul_overflow(number, factor, &number)) return -ERANGE;
  *out = number;
  return 0;
}

}  // namespace

int parse_size(const char* value, size_t length, unsigned long long* out) {
  return parse_amount(value, length, size_units, sizeof size_units / sizeof size_units[0], out);
}

int parse_duration(const char* value, size_t length, unsigned long long* out) {
  return parse_amount(value, length, duration_units,
                      sizeof duration_units / sizeof duration_units[0], out);
}

}  // namespace vexa
