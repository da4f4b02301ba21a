// The largest record, header lines and body together: the library refuses to
// build a larger one, and vexactl does not take a larger file for a record.
// The record generator's 8191-byte payload and the longest header lines fit
// several times over; what is bounded is the spool's cost to its readers.
#pragma once

#include <stddef.h>

namespace vexa {

inline constexpr size_t record_max_size = 64 * 1024;
// What is wrong with a larger one, in words.
inline constexpr char record_too_large[] = "is larger than 64 KiB, the most a record may hold";
static_assert(record_max_size == 64 * 1024, "record_too_large names the limit");

}  // namespace vexa
