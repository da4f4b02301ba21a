// The settings of one EDID blob.
#pragma once

#include <stdint.h>

// Text fields point at strings owned by the caller (null when not given);
// numbers are 0 when not given. generate_edid writes its defaults back here.
struct EdidInfo {
  const char* vendor;
  const char* name;
  const char* serial;
  uint32_t dpi;
  uint32_t prefx;
  uint32_t prefy;
  uint32_t maxx;
  uint32_t maxy;
};
