// Fixed limits of a record's body. The rules for the other settings are the
// library's own (record_rules.h).
#pragma once

#include <cstddef>

// The body always stays a NUL-terminated string inside the buffer.
inline constexpr size_t payload_buffer_size = 8192;
inline constexpr size_t payload_max = payload_buffer_size - 1;
