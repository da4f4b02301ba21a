/*
 * Fills one 18-byte descriptor of the base block in place. Each function writes all 18 bytes, so
 * none depends on what the span held before. The text and ET3 forms start from zeros and set their
 * tag at byte 3, while the timing form derives every field from the record's preferred size and
 * dpi.
 */
#include "descriptors.h"

#include <string.h>

#include <algorithm>
#include <array>

namespace {

// 50-125 Hz vertical, 30-160 kHz horizontal, 1200 MHz pixel clock, range
// limits only.
constexpr std::array<uint8_t, edid_descriptor_size> range_limits = {
    0x00, 0x00, 0x00, 0xFD, 0x00, 0x32, 0x7D, 0x1E, 0xA0,
    0x78, 0x01, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
};

constexpr uint8_t et3_tag = 0xF7;
constexpr uint8_t et3_revision = 0x0A;

constexpr size_t text_start = 5;
constexpr size_t text_max = 12;  // the 13th byte always holds the line feed

// Non-interlaced, digital separate sync, both syncs negative.
constexpr uint8_t timing_flags = 0x18;

}  // namespace

void fill_text_descriptor(EdidDescriptor desc, uint8_t tag, const char* text) {
  std::fill(desc.begin(), desc.end(), 0);
  desc[3] = tag;
  // Text longer than 12 bytes is cut: 12 bytes fill positions 5 to 16 and the line feed takes 17,
  // leaving no padding; "AB" instead ends at 7 and pads 8 to 17.
  const size_t len = strnlen(text, text_max);
  size_t pos = text_start;
  for (size_t i = 0; i < len; ++i) desc[pos++] = static_cast<uint8_t>(text[i]);
  desc[pos++] = 0x0A;
  while (pos < desc.size()) desc[pos++] = 0x20;
}

void fill_timing_descriptor(EdidDescriptor desc, const EdidInfo& info) {
  const uint32_t hactive = info.prefx;
  const uint32_t hblank = info.prefx * 35 / 100;
  const uint32_t hsync_offset = info.prefx * 25 / 100;
  const uint32_t hsync_width = info.prefx * 3 / 100;
  const uint32_t vactive = info.prefy;
  const uint32_t vblank = info.prefy * 35 / 1000;
  const uint32_t vsync = info.prefy * 5 / 1000;  // offset and width alike
  // Pixel clock in 10 kHz units at 75 Hz: 1024x768 gives hblank 358 and vblank 26, so 1382 x 794 x
  // 75 / 10000 = 8229.
  const uint32_t clock = (hactive + hblank) * (vactive + vblank) * 75 / 10000;
  // Millimetres from pixels and dpi; 1024 at 100 dpi gives 26009 / 100 = 260. dpi must be nonzero,
  // as a completed record's is.
  const uint32_t width_mm = (info.prefx * 254 / 10) / info.dpi;
  const uint32_t height_mm = (info.prefy * 254 / 10) / info.dpi;

  desc[0] = clock & 0xFF;
  desc[1] = (clock >> 8) & 0xFF;
  desc[2] = hactive & 0xFF;
  desc[3] = hblank & 0xFF;
  desc[4] = static_cast<uint8_t>(((hactive >> 8) & 0x0F) << 4 | ((hblank >> 8) & 0x0F));
  desc[5] = vactive & 0xFF;
  desc[6] = vblank & 0xFF;
  desc[7] = static_cast<uint8_t>(((vactive >> 8) & 0x0F) << 4 | ((vblank >> 8) & 0x0F));
  desc[8] = hsync_offset & 0xFF;
  desc[9] = hsync_width & 0xFF;
  // Offset and width are both vsync; 768 gives 3, so this byte is 0x33 and their bits 4-5 go to
  // byte 11.
  desc[10] = static_cast<uint8_t>((vsync & 0x0F) << 4 | (vsync & 0x0F));
  desc[11] =
      static_cast<uint8_t>(((hsync_offset >> 8) & 0x03) << 6 | ((hsync_width >> 8) & 0x03) << 4 |
                           ((vsync >> 4) & 0x03) << 2 | ((vsync >> 4) & 0x03));
  desc[12] = width_mm & 0xFF;
  desc[13] = height_mm & 0xFF;
  desc[14] = static_cast<uint8_t>(((width_mm >> 8) & 0x0F) << 4 | ((height_mm >> 8) & 0x0F));
  desc[15] = 0;
  desc[16] = 0;
  desc[17] = timing_flags;
}

void fill_range_limits_descriptor(EdidDescriptor desc) {
  std::copy(range_limits.begin(), range_limits.end(), desc.begin());
}

void fill_et3_descriptor(EdidDescriptor desc) {
  std::fill(desc.begin(), desc.end(), 0);
  desc[3] = et3_tag;
  desc[5] = et3_revision;
}
