// generate_edid on arbitrary settings. Input: five little-endian 32-bit
// numbers (dpi, prefx, prefy, maxx, maxy; missing bytes are 0), one byte
// saying which of vendor, name and serial are given (bits 0, 1, 2), then
// the three texts separated by NUL bytes.
//
// Every byte must match the independent model, both blocks must sum to 0,
// and the record must come back completed with the defaults and nothing else.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "edid_reference.h"
#include "fuzz_check.h"
#include "generate_edid.h"

namespace {

uint32_t read_u32(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < size) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return v;
}

// The next NUL-separated text from *pos onwards.
std::string next_text(const uint8_t* data, size_t size, size_t* pos) {
  std::string text;
  while (*pos < size && data[*pos] != 0) text.push_back(static_cast<char>(data[(*pos)++]));
  if (*pos < size) ++*pos;
  return text;
}

unsigned block_sum(const uint8_t* block) {
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += block[i];
  return sum % 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t given = size > 20 ? data[20] : 0;
  size_t pos = 21;
  const std::string vendor = next_text(data, size, &pos);
  const std::string name = next_text(data, size, &pos);
  const std::string serial = next_text(data, size, &pos);

  EdidSettings settings = {};
  settings.vendor = (given & 1) ? vendor.c_str() : nullptr;
  settings.name = (given & 2) ? name.c_str() : nullptr;
  settings.serial = (given & 4) ? serial.c_str() : nullptr;
  settings.dpi = read_u32(data, size, 0);
  settings.prefx = read_u32(data, size, 4);
  settings.prefy = read_u32(data, size, 8);
  settings.maxx = read_u32(data, size, 12);
  settings.maxy = read_u32(data, size, 16);

  EdidInfo info = {settings.vendor, settings.name,  settings.serial, settings.dpi,
                   settings.prefx,  settings.prefy, settings.maxx,   settings.maxy};
  uint8_t blob[256];
  memset(blob, 0xCC, sizeof blob);  // every byte must be written
  generate_edid(info, blob);

  uint8_t expected[256];
  reference_edid(settings, expected);
  for (size_t i = 0; i < sizeof blob; ++i)
    FUZZ_CHECK(blob[i] == expected[i], "byte %zu is %02X, expected %02X", i, blob[i], expected[i]);
  FUZZ_CHECK(block_sum(blob) == 0, "base block sums to %u", block_sum(blob));
  FUZZ_CHECK(block_sum(blob + 128) == 0, "extension block sums to %u", block_sum(blob + 128));

  // The record holds the values used: defaults where absent, the caller's
  // own strings and numbers otherwise.
  const bool vendor_used = settings.vendor && strlen(settings.vendor) == 3;
  FUZZ_CHECK(vendor_used ? info.vendor == settings.vendor
                         : (info.vendor && strcmp(info.vendor, "KWX") == 0),
             "vendor not completed");
  FUZZ_CHECK(settings.name ? info.name == settings.name
                           : (info.name && strcmp(info.name, "ORVA Monitor") == 0),
             "name not completed");
  FUZZ_CHECK(info.serial == settings.serial, "serial changed");
  FUZZ_CHECK(info.dpi == (settings.dpi ? settings.dpi : 100u), "dpi %u", info.dpi);
  FUZZ_CHECK(info.prefx == (settings.prefx ? settings.prefx : 1024u), "prefx %u", info.prefx);
  FUZZ_CHECK(info.prefy == (settings.prefy ? settings.prefy : 768u), "prefy %u", info.prefy);
  FUZZ_CHECK(info.maxx == settings.maxx && info.maxy == settings.maxy, "limits changed");
  return 0;
}
