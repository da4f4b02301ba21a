// The common display modes that the blob lists, and where each one goes.
#pragma once

#include <stdint.h>

#include <array>

#include "edid_info.h"
#include "edid_layout.h"

struct ModeRow {
  uint32_t width;
  uint32_t height;
  uint32_t est_offset;  // established timing byte in the base block, 0 = none
  uint32_t et3_offset;  // flag byte in the Established Timings III descriptor, 0 = none
  uint32_t bit;         // bit within whichever of the two bytes applies
  uint32_t vic;         // CTA-861 video identification code, 0 = none
};

// Largest first. The bits are those of each size's 60 Hz timing; 1920x1080
// carries VIC 31 (its 50 Hz code) on purpose.
inline constexpr std::array<ModeRow, 21> mode_table = {{
    {5120, 2160, 0, 0, 0, 125}, {4096, 2160, 0, 0, 0, 101}, {3840, 2160, 0, 0, 0, 96},
    {2560, 1080, 0, 0, 0, 89},  {2048, 1152, 0, 0, 0, 0},   {1920, 1080, 0, 0, 0, 31},
    {1920, 1440, 0, 11, 5, 0},  {1920, 1200, 0, 10, 0, 0},  {1856, 1392, 0, 10, 3, 0},
    {1792, 1344, 0, 10, 5, 0},  {1600, 1200, 0, 9, 2, 0},   {1680, 1050, 0, 9, 5, 0},
    {1400, 1050, 0, 8, 1, 0},   {1440, 900, 0, 8, 5, 0},    {1360, 768, 0, 8, 7, 0},
    {1280, 1024, 0, 7, 1, 0},   {1280, 960, 0, 7, 3, 0},    {1280, 768, 0, 7, 6, 0},
    {1024, 768, 36, 0, 3, 0},   {800, 600, 35, 0, 0, 0},    {640, 480, 35, 0, 5, 0},
}};

// Places every mode within info.maxx x info.maxy: an established timing bit,
// an Established Timings III flag (et3 is that descriptor, or null when the
// blob has none) or a standard timing slot; appends its video code to the
// extension's video data block. Expects those bytes zero on entry.
void walk_mode_table(const EdidInfo& info, EdidBlob blob, uint8_t* et3);
