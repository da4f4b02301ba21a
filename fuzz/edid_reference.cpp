/*
 * Builds the expected 256-byte blob for a set of settings, filling absent values with defaults.
 * Each mode in the table that fits within maxx and maxy is marked in the first place that takes
 * it. The second block lists the modes' video codes, and both blocks end in a checksum byte.
 */
#include "edid_reference.h"

#include <string.h>

namespace {

struct Mode {
  // A mode takes an established timing bit when est_offset is set, otherwise an ET III bit,
  // otherwise a standard timing slot; vic 0 means it has no video code.
  uint32_t width, height, est_offset, et3_offset, bit, vic;
};

// Width, height, established timing byte, ET III flag byte, bit, video code.
constexpr Mode modes[] = {
    {5120, 2160, 0, 0, 0, 125}, {4096, 2160, 0, 0, 0, 101}, {3840, 2160, 0, 0, 0, 96},
    {2560, 1080, 0, 0, 0, 89},  {2048, 1152, 0, 0, 0, 0},   {1920, 1080, 0, 0, 0, 31},
    {1920, 1440, 0, 11, 5, 0},  {1920, 1200, 0, 10, 0, 0},  {1856, 1392, 0, 10, 3, 0},
    {1792, 1344, 0, 10, 5, 0},  {1600, 1200, 0, 9, 2, 0},   {1680, 1050, 0, 9, 5, 0},
    {1400, 1050, 0, 8, 1, 0},   {1440, 900, 0, 8, 5, 0},    {1360, 768, 0, 8, 7, 0},
    {1280, 1024, 0, 7, 1, 0},   {1280, 960, 0, 7, 3, 0},    {1280, 768, 0, 7, 6, 0},
    {1024, 768, 36, 0, 3, 0},   {800, 600, 35, 0, 0, 0},    {640, 480, 35, 0, 5, 0},
};

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The serial text as strtol reads it in base 10, clamped to the signed 64-bit
// range, keeping the low 32 bits.
uint32_t serial_number(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t magnitude = 0;
  bool clamped = false;
  const uint64_t limit = negative ? (UINT64_C(1) << 63) : (UINT64_C(1) << 63) - 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (clamped || magnitude > (limit - digit) / 10) {
      clamped = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (clamped) magnitude = limit;
  const uint64_t value = negative ? ~magnitude + 1 : magnitude;
  return static_cast<uint32_t>(value);
}

// Copies up to 12 characters, then writes 0x0A and pads with 0x20 to byte 17; a 12-character text
// has its 0x0A at byte 17 and no padding.
void text_descriptor(uint8_t* d, uint8_t tag, const char* text) {
  memset(d, 0, 18);
  d[3] = tag;
  size_t n = strlen(text);
  if (n > 12) n = 12;
  memcpy(d + 5, text, n);
  d[5 + n] = 0x0A;
  for (size_t i = 6 + n; i < 18; ++i) d[i] = 0x20;
}

// With the defaults, 1024x768 at 100 dpi, this gives hblank 358, hoffset 256, hwidth 30, vblank
// 26, vsync 3, clock 1382*794*75/10000 = 8229, hsize 260 and vsize 195. Values wider than a byte
// put their high bits in the packed bytes 4, 7, 11 and 14.
void timing_descriptor(uint8_t* d, uint32_t prefx, uint32_t prefy, uint32_t dpi) {
  const uint32_t hblank = prefx * 35 / 100;
  const uint32_t hoffset = prefx * 25 / 100;
  const uint32_t hwidth = prefx * 3 / 100;
  const uint32_t vblank = prefy * 35 / 1000;
  const uint32_t vsync = prefy * 5 / 1000;
  const uint32_t clock = (prefx + hblank) * (prefy + vblank) * 75 / 10000;
  const uint32_t hsize = (prefx * 254 / 10) / dpi;
  const uint32_t vsize = (prefy * 254 / 10) / dpi;
  d[0] = clock & 0xFF;
  d[1] = (clock >> 8) & 0xFF;
  d[2] = prefx & 0xFF;
  d[3] = hblank & 0xFF;
  d[4] = static_cast<uint8_t>(((prefx >> 8) & 0xF) << 4 | ((hblank >> 8) & 0xF));
  d[5] = prefy & 0xFF;
  d[6] = vblank & 0xFF;
  d[7] = static_cast<uint8_t>(((prefy >> 8) & 0xF) << 4 | ((vblank >> 8) & 0xF));
  d[8] = hoffset & 0xFF;
  d[9] = hwidth & 0xFF;
  d[10] = static_cast<uint8_t>((vsync & 0xF) << 4 | (vsync & 0xF));
  d[11] = static_cast<uint8_t>(((hoffset >> 8) & 3) << 6 | ((hwidth >> 8) & 3) << 4 |
                               ((vsync >> 4) & 3) << 2 | ((vsync >> 4) & 3));
  d[12] = hsize & 0xFF;
  d[13] = vsize & 0xFF;
  d[14] = static_cast<uint8_t>(((hsize >> 8) & 0xF) << 4 | ((vsize >> 8) & 0xF));
  d[15] = 0;
  d[16] = 0;
  d[17] = 0x18;
}

// The two bytes of a standard timing slot; false when the mode has none.
bool standard_timing(uint32_t w, uint32_t h, uint8_t out[2]) {
  uint32_t aspect;
  // The aspect code goes in the top two bits: 0 for 16:10, 1 for 4:3, 2 for 5:4 and 3 for 16:9;
  // for example, 1024x768 gives the bytes 97 and 0x40.
  if (w * 10 == h * 16)
    aspect = 0;
  else if (w * 3 == h * 4)
    aspect = 1;
  else if (w * 4 == h * 5)
    aspect = 2;
  else if (h * 16 == w * 9)
    aspect = 3;
  else
    return false;
  // The first byte holds w/8 - 31, so only widths from 248 to 2295 fit; 3840x2160 would need 449
  // and gets no slot.
  if (w / 8 < 31 || w / 8 - 31 > 255) return false;
  out[0] = static_cast<uint8_t>(w / 8 - 31);
  out[1] = static_cast<uint8_t>(aspect << 6);
  return true;
}

void checksum(uint8_t* block) {
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += block[i];
  // Makes the 128 bytes sum to 0 modulo 256: a sum of 300 leaves 44, so byte 127 becomes 212, and
  // a sum of 0 leaves it at 0.
  block[127] = static_cast<uint8_t>((256 - sum % 256) % 256);
}

}  // namespace

void reference_edid(const EdidSettings& s, uint8_t blob[256]) {
  // A vendor that is not exactly three characters falls back to "KWX"; a zero dpi, prefx or prefy
  // takes its default, while a zero maxx or maxy means no limit.
  const char* vendor = (s.vendor && strlen(s.vendor) == 3) ? s.vendor : "KWX";
  const char* name = s.name ? s.name : "ORVA Monitor";
  const uint32_t dpi = s.dpi ? s.dpi : 100;
  const uint32_t prefx = s.prefx ? s.prefx : 1024;
  const uint32_t prefy = s.prefy ? s.prefy : 768;

  memset(blob, 0, 256);
  static const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  memcpy(blob, header, 8);
  // Each letter keeps its low five bits, so 'A' (0x41) is packed as 1.
  const uint32_t id = (static_cast<uint8_t>(vendor[0]) & 0x1Fu) << 10 |
                      (static_cast<uint8_t>(vendor[1]) & 0x1Fu) << 5 |
                      (static_cast<uint8_t>(vendor[2]) & 0x1Fu);
  blob[8] = static_cast<uint8_t>(id >> 8);
  blob[9] = static_cast<uint8_t>(id);
  blob[10] = 0x34;
  blob[11] = 0x12;
  const uint32_t number = s.serial ? serial_number(s.serial) : 0;
  for (int i = 0; i < 4; ++i) blob[12 + i] = static_cast<uint8_t>(number >> (8 * i));
  blob[16] = 42;
  blob[17] = 0x18;
  blob[18] = 1;
  blob[19] = 4;
  blob[20] = 0xA5;
  // The physical size comes from pixels and dpi: 1024*254/100 = 2600, then /100 = 26.
  blob[21] = static_cast<uint8_t>((prefx * 254 / 100) / dpi);
  blob[22] = static_cast<uint8_t>((prefy * 254 / 100) / dpi);
  blob[23] = 0x78;
  blob[24] = 0x06;
  static const uint8_t colour[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  memcpy(blob + 25, colour, 10);

  timing_descriptor(blob + 54, prefx, prefy, dpi);
  static const uint8_t range[18] = {0,    0,    0,    0xFD, 0,    0x32, 0x7D, 0x1E, 0xA0,
                                    0x78, 0x01, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  memcpy(blob + 72, range, 18);
  text_descriptor(blob + 90, 0xFC, name);
  uint8_t* et3 = nullptr;
  // The extra-timing descriptor exists only when no serial is given, so with a serial the ET III
  // modes fall through to standard timing slots.
  if (s.serial) {
    text_descriptor(blob + 108, 0xFF, s.serial);
  } else {
    et3 = blob + 108;
    et3[3] = 0xF7;
    et3[5] = 0x0A;
  }
  blob[126] = 1;

  uint8_t* ext = blob + 128;
  ext[0] = 0x02;
  ext[1] = 3;
  uint32_t codes = 0;
  // There are eight two-byte standard timing slots in bytes 38 to 53; the loop after this one
  // fills the unused slots with 0x01.
  uint32_t slot = 38;
  for (const Mode& m : modes) {
    if ((s.maxx && m.width > s.maxx) || (s.maxy && m.height > s.maxy)) continue;
    if (m.est_offset) {
      blob[m.est_offset] |= static_cast<uint8_t>(1u << m.bit);
    } else if (et3 && m.et3_offset) {
      et3[m.et3_offset] |= static_cast<uint8_t>(1u << m.bit);
    } else if (slot <= 52 && standard_timing(m.width, m.height, blob + slot)) {
      slot += 2;
    }
    // A mode's video code is listed whichever place the base block gave it, including none.
    if (m.vic) ext[5 + codes++] = static_cast<uint8_t>(m.vic);
  }
  for (; slot <= 52; slot += 2) blob[slot] = blob[slot + 1] = 0x01;
  // The table holds five video codes, so ext[2] is at most 10; ext[4] adds the count of codes to
  // 0x40.
  ext[2] = static_cast<uint8_t>(5 + codes);
  ext[4] = static_cast<uint8_t>(0x40 + codes);

  checksum(blob);
  checksum(ext);
}
