// What makes a record's classification, severity and event id valid. The
// record generator reports a broken rule in its own words; the library
// refuses the same settings. Header-only and constexpr, so that using it adds
// no code, symbol or library dependency to either side.
#pragma once

#include <stddef.h>

namespace vexa_rules {

inline constexpr size_t class_max_length = 122;  // three full parts and two slashes
inline constexpr size_t class_part_max = 40;
inline constexpr unsigned class_slashes = 2;
inline constexpr int severity_min = 1;
inline constexpr int severity_max = 4;
inline constexpr size_t event_id_length = 32;
inline constexpr char event_id_alphabet[] = "0123456789abcdef";

// The first rule a classification breaks, in the order they are checked.
enum class class_verdict { ok, missing, size, non_ascii, part_too_long, slashes };

constexpr class_verdict check_classification(const char* classification) {
  if (!classification) return class_verdict::missing;
  size_t length = 0;
  while (classification[length]) ++length;
  if (length == 0 || length > class_max_length) return class_verdict::size;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(classification[i]) >= 0x80) return class_verdict::non_ascii;
  }
  // A part that grows too long is reported even when the slash count is
  // also wrong: the scan stops at its 41st byte.
  unsigned slashes = 0;
  size_t part = 0;
  for (size_t i = 0; i < length; ++i) {
    if (classification[i] == '/') {
      ++slashes;
      part = 0;
    } else if (++part > class_part_max) {
      return class_verdict::part_too_long;
    }
  }
  return slashes == class_slashes ? class_verdict::ok : class_verdict::slashes;
}

template <typename Number>
constexpr bool severity_valid(Number severity) {
  return severity >= static_cast<Number>(severity_min) &&
         severity <= static_cast<Number>(severity_max);
}

// The event id rule: exactly 32 characters from the alphabet. length is the
// id's length; position is the first character outside the alphabet (valid
// only when the length is right and ok is false).
struct event_id_verdict {
  bool ok;
  size_t length;
  size_t position;
};

constexpr bool in_event_id_alphabet(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr event_id_verdict check_event_id(const char* event_id) {
  size_t length = 0;
  while (event_id[length]) ++length;
  if (length != event_id_length) return {false, length, 0};
  for (size_t i = 0; i < length; ++i) {
    if (!in_event_id_alphabet(event_id[i])) return {false, length, i};
  }
  return {true, length, length};
}

}  // namespace vexa_rules
