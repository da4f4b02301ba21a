// A second, independent model of the EDID blob, written from the documented
// layout: every byte of both blocks for a given set of settings.
#pragma once

#include <stdint.h>

struct EdidSettings {
  const char* vendor;  // null when absent
  const char* name;    // null when absent
  const char* serial;  // null when absent
  uint32_t dpi, prefx, prefy, maxx, maxy;
};

void reference_edid(const EdidSettings& settings, uint8_t blob[256]);
