// Builds the 256-byte EDID blob of the virtual monitor.
#pragma once

#include "edid_info.h"
#include "edid_layout.h"

// Completes info with its defaults (vendor "KWX", name "ORVA Monitor", dpi 100,
// 1024x768) and writes all 256 bytes of blob. Accepts every input.
void generate_edid(EdidInfo& info, EdidBlob blob);
