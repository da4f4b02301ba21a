// Sizes and offsets within the 256-byte blob: base block, then one CTA-861
// extension block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>

inline constexpr size_t edid_block_size = 128;
inline constexpr size_t edid_blob_size = 2 * edid_block_size;
inline constexpr size_t edid_descriptor_size = 18;

using EdidBlob = std::span<uint8_t, edid_blob_size>;
using EdidDescriptor = std::span<uint8_t, edid_descriptor_size>;

// Base block.
inline constexpr size_t edid_manufacturer = 8;
inline constexpr size_t edid_product = 10;
inline constexpr size_t edid_serial_number = 12;
inline constexpr size_t edid_screen_width_cm = 21;
inline constexpr size_t edid_screen_height_cm = 22;
inline constexpr size_t edid_established_timings = 35;
inline constexpr size_t edid_standard_timings = 38;
inline constexpr size_t edid_last_standard_timing = 52;
inline constexpr size_t edid_descriptor_1 = 54;
inline constexpr size_t edid_descriptor_2 = 72;
inline constexpr size_t edid_descriptor_3 = 90;
inline constexpr size_t edid_descriptor_4 = 108;
inline constexpr size_t edid_extension_count = 126;

// Extension block, counted from the start of the blob.
inline constexpr size_t cta_block = edid_block_size;
inline constexpr size_t cta_dtd_offset = cta_block + 2;
inline constexpr size_t cta_vdb_header = cta_block + 4;

inline constexpr uint8_t cta_vdb_tag = 0x40;  // video data block, length 0
