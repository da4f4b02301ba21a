/*
 * Lists each table mode that fits the maxima, largest first. A mode sets an established timing
 * bit, an ET3 flag when the blob has that descriptor, or else takes the next two-byte standard
 * timing slot when its size encodes. A mode with a VIC also appends that code to the extension's
 * video data block. Slots still free at the end get the unused marker.
 */
#include "mode_table.h"

namespace {

constexpr size_t slot_size = 2;
constexpr uint8_t unused_slot = 0x01;

struct StandardTiming {
  bool encodes;
  uint8_t bytes[slot_size];
};

// Exact ratio tests on 32-bit products; bits 5-0 of the second byte stay 0
// for 60 Hz.
StandardTiming encode_standard_timing(uint32_t w, uint32_t h) {
  uint32_t aspect;
  if (w * 10 == h * 16)
    aspect = 0;  // 16:10
  else if (w * 3 == h * 4)
    aspect = 1;  // 4:3
  else if (w * 4 == h * 5)
    aspect = 2;  // 5:4
  else if (h * 16 == w * 9)
    aspect = 3;  // 16:9
  else
    return {false, {0, 0}};

  // 1920 gives 240 - 31 = 209, and 1024 gives 97.
  const uint32_t code = w / 8 - 31;  // wraps above 255 when w < 248
  if (code > 255) return {false, {0, 0}};
  return {true, {static_cast<uint8_t>(code), static_cast<uint8_t>(aspect << 6)}};
}

bool fits(const ModeRow& mode, const EdidInfo& info) {
  if (info.maxx != 0 && mode.width > info.maxx) return false;
  if (info.maxy != 0 && mode.height > info.maxy) return false;
  return true;
}

}  // namespace

void walk_mode_table(const EdidInfo& info, EdidBlob blob, uint8_t* et3) {
  size_t next_slot = edid_standard_timings;

  for (const ModeRow& mode : mode_table) {
    if (!fits(mode, info)) continue;

    if (mode.est_offset != 0) {
      blob[mode.est_offset] |= static_cast<uint8_t>(1u << mode.bit);
    } else if (et3 != nullptr && mode.et3_offset != 0) {
      et3[mode.et3_offset] |= static_cast<uint8_t>(1u << mode.bit);
    } else if (next_slot <= edid_last_standard_timing) {
      const StandardTiming st = encode_standard_timing(mode.width, mode.height);
      if (st.encodes) {
        blob[next_slot] = st.bytes[0];
        blob[next_slot + 1] = st.bytes[1];
        next_slot += slot_size;
      }
    }

    if (mode.vic != 0) {
      // Short video descriptor: the code with the native bit (7) clear.
      blob[cta_block + blob[cta_dtd_offset]] = static_cast<uint8_t>(mode.vic & 0x7F);
      blob[cta_dtd_offset] += 1;
      blob[cta_vdb_header] += 1;
    }
  }

  for (; next_slot <= edid_last_standard_timing; next_slot += slot_size) {
    blob[next_slot] = unused_slot;
    blob[next_slot + 1] = unused_slot;
  }
}
