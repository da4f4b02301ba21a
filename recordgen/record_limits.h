// Fixed limits of a record's settings and body.
#pragma once

#include <cstddef>

inline constexpr size_t class_max_length = 122;  // three full parts and two slashes
inline constexpr size_t class_part_max = 40;
inline constexpr unsigned class_slashes = 2;
inline constexpr unsigned long severity_min = 1;
inline constexpr unsigned long severity_max = 4;
inline constexpr size_t event_id_length = 32;
inline constexpr char event_id_alphabet[] = "0123456789abcdef";

// The body always stays a NUL-terminated string inside the buffer.
inline constexpr size_t payload_buffer_size = 8192;
inline constexpr size_t payload_max = payload_buffer_size - 1;
