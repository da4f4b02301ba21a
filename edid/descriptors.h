// The 18-byte descriptors of the base block.
#pragma once

#include <stdint.h>

#include "edid_info.h"
#include "edid_layout.h"

inline constexpr uint8_t edid_tag_serial = 0xFF;
inline constexpr uint8_t edid_tag_name = 0xFC;

// Tag, then at most 12 bytes of text, a line feed and space padding.
void fill_text_descriptor(EdidDescriptor desc, uint8_t tag, const char* text);

// The preferred timing at 75 Hz from prefx, prefy and dpi of a completed record.
void fill_timing_descriptor(EdidDescriptor desc, const EdidInfo& info);

void fill_range_limits_descriptor(EdidDescriptor desc);

// Header of an Established Timings III descriptor with every flag clear.
void fill_et3_descriptor(EdidDescriptor desc);
